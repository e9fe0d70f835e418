// UTF-8 <-> UTF-16 at the Win32 boundary, and the system's message texts.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace lumo::win32 {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

// The message text of an error code, looked up first in the message table of
// `module` (when given) and then in the system's; nullopt when neither has one.
std::optional<std::string> MessageText(DWORD code, HMODULE module = nullptr);
// The same with trailing blanks, control characters and full stops removed;
// empty when there is no message.
std::string ErrorText(DWORD code, HMODULE module = nullptr);

}  // namespace lumo::win32

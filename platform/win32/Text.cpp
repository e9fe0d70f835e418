/*
 * Converts strings between UTF-8 and UTF-16 and looks up the text of error codes, which passes
 * through Narrow and, for ErrorText, a final trim.
 */
#include "win32/Text.h"
#include "base/TextUtils.h"

#include <windows.h>

#include "win32/Handle.h"

namespace lumo::win32 {

std::wstring Widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  // The call without a buffer returns the number of UTF-16 units needed, and the second call fills
  // a string of that size. Because the length is passed explicitly, no terminator is counted.
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string Narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

std::optional<std::string> MessageText(DWORD code, HMODULE module) {
  DWORD flags =
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  if (module) flags |= FORMAT_MESSAGE_FROM_HMODULE;
  wchar_t* buffer = nullptr;
  DWORD n = FormatMessageW(flags, module, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  // FormatMessageW allocates the buffer itself, so the owner takes it before the early return
  // below.
  const LocalMemory<wchar_t*> owned(buffer);
  if (!n || !buffer) return std::nullopt;
  return Narrow(std::wstring_view(buffer, n));
}

std::string ErrorText(DWORD code, HMODULE module) {
  return std::string(TrimMessageEnd(MessageText(code, module).value_or("")));
}

}  // namespace lumo::win32

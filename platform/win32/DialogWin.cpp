// Message boxes on Win32, and finding one again by its caption among the
// calling thread's windows, to move it.
#include <windows.h>

#include "win32/Text.h"
#include "win32/WindowSystemWin.h"

namespace lumo::win32 {

namespace {

struct DialogSearch {
  std::wstring caption;
  HWND found = nullptr;
};

// Returning TRUE goes on to the next window, FALSE ends the enumeration at the first match.
BOOL CALLBACK MatchDialog(HWND window, LPARAM data) {
  auto& search = *reinterpret_cast<DialogSearch*>(data);
  // Room for seven characters and the terminator. The class name sought has six, so a longer name,
  // cut to seven, fails the length test instead of passing as a match.
  wchar_t className[8] = {};
  if (GetClassNameW(window, className, 8) != 6 || std::wstring_view(className) != L"#32770")
    return TRUE;
  const int length = GetWindowTextLengthW(window);
  std::wstring caption(static_cast<size_t>(length) + 1, L'\0');
  // Trimmed to the count actually copied, because the length asked for beforehand may be larger
  // than the text and would leave trailing zeros that spoil the comparison.
  caption.resize(static_cast<size_t>(GetWindowTextW(window, caption.data(), length + 1)));
  if (caption != search.caption) return TRUE;
  search.found = window;
  return FALSE;
}

}  // namespace

int ShowMessageBox(HWND owner, const std::string& text, const std::string& caption, UINT flags) {
  return MessageBoxW(owner, Widen(text).c_str(), Widen(caption).c_str(), flags);
}

HWND FindThreadDialog(const std::string& caption) {
  // `found` stays null when no window matches, and that is the answer for "none".
  DialogSearch search{Widen(caption)};
  EnumThreadWindows(GetCurrentThreadId(), &MatchDialog, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

ui::Rect WindowRectOf(HWND window) {
  // Zeroed so that a failed call yields an empty rectangle.
  RECT r = {};
  GetWindowRect(window, &r);
  return {r.left, r.top, r.right, r.bottom};
}

void MoveWindowTo(HWND window, ui::Point topLeft) {
  // The flags make the system ignore the null insert-after window and the zero size.
  SetWindowPos(window, nullptr, topLeft.x, topLeft.y, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

ui::Size PrimaryScreenSize() {
  return {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

}  // namespace lumo::win32

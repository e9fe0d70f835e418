// The smallest window program: one borderless popup filled with a single colour, a message
// loop and nothing else. The panel benchmark starts it the way it starts the launcher and
// times how long Wine takes to put it on screen.
//
// Usage: minwindow.exe X Y WIDTH HEIGHT (default: 100 100 420 306). The colour is
// RGB(0xC0, 0x13, 0x89).

#include <windows.h>

#include <cwchar>

namespace {

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      HBRUSH brush = CreateSolidBrush(RGB(0xC0, 0x13, 0x89));
      FillRect(dc, &ps.rcPaint, brush);
      DeleteObject(brush);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wparam, lparam);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int) {
  int x = 100, y = 100, width = 420, height = 306;
  std::swscanf(commandLine, L"%d %d %d %d", &x, &y, &width, &height);

  WNDCLASSW wc = {};
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.lpszClassName = L"LumoMinWindow";
  if (!RegisterClassW(&wc)) return 1;
  HWND hwnd =
      CreateWindowExW(WS_EX_TOOLWINDOW, wc.lpszClassName, L"minwindow", WS_POPUP | WS_VISIBLE, x, y,
                      width, height, nullptr, nullptr, instance, nullptr);
  if (!hwnd) return 1;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}

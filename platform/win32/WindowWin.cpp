// Windows, timers and the message loop of the Win32 window system.
#include <windows.h>

#include <map>

#include "win32/Gdi.h"
#include "win32/Services.h"
#include "win32/Text.h"
#include "win32/WindowSystemWin.h"

namespace lumo::win32 {

namespace {

// One registered class per class name, all sharing the one window procedure.
void RegisterClassOnce(const std::wstring& name, WNDPROC proc) {
  // The lookup is by name, so a later call with the same name returns here and the class keeps the
  // procedure it was first registered with.
  WNDCLASSEXW existing = {};
  existing.cbSize = sizeof existing;
  if (GetClassInfoExW(Instance(), name.c_str(), &existing)) return;
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = proc;
  wc.hInstance = Instance();
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  wc.hIcon = LoadIconW(Instance(), L"MAINICON");
  wc.lpszClassName = name.c_str();
  RegisterClassExW(&wc);
}

class WinWindowSystem;

// Messages arrive at the static Proc, which finds the object through GWLP_USERDATA and passes them
// to Handle, where the listener sees them first. The system and the listener are held by
// reference, so both must outlive the window.
class WinWindow : public ui::NativeWindow {
 public:
  WinWindow(WinWindowSystem& sys, const ui::WindowParams& p, ui::WindowListener& listener);
  ~WinWindow() override {
    if (hwnd_) {
      // DestroyWindow sends messages such as WM_DESTROY while it runs. With the pointer cleared,
      // Proc hands them to DefWindowProcW and the listener is not called during destruction.
      SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
      DestroyWindow(hwnd_);
    }
  }
  ui::WindowHandle Handle() const override { return reinterpret_cast<ui::WindowHandle>(hwnd_); }
  void SetBounds(ui::Rect r) override {
    SetWindowPos(hwnd_, nullptr, r.left, r.top, r.Width(), r.Height(),
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  ui::Rect Bounds() const override {
    RECT r{};
    GetWindowRect(hwnd_, &r);
    return {r.left, r.top, r.right, r.bottom};
  }
  void SetClientSize(ui::Size s) override {
    // AdjustWindowRectEx grows the client rectangle outwards, so left and top may turn negative.
    // With a frame of 8 on each side, a width of 300 gives left -8 and right 308, so an outer
    // width of 316. FALSE means no menu bar is counted.
    RECT r{0, 0, s.width, s.height};
    AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE)));
    SetWindowPos(hwnd_, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  ui::Size ClientSize() const override {
    RECT r{};
    GetClientRect(hwnd_, &r);
    return {r.right, r.bottom};
  }
  void Show() override {
    ShowWindow(hwnd_, SW_SHOW);
    UpdateWindow(hwnd_);
  }
  bool Visible() const override { return IsWindowVisible(hwnd_) != 0; }
  void Invalidate() override { InvalidateRect(hwnd_, nullptr, FALSE); }
  void BringToFront() override {
    SetWindowPos(hwnd_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  }
  void SetTopMost(bool on) override {
    SetWindowPos(hwnd_, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  void SetCapture(bool on) override {
    // Release is limited to a capture this window holds; ReleaseCapture would otherwise take the
    // mouse from another window of the thread.
    if (on)
      ::SetCapture(hwnd_);
    else if (GetCapture() == hwnd_)
      ReleaseCapture();
  }
  // Lets a listener ask for the default handling from inside OnMessage. It bypasses Handle, so the
  // listener is not called again for the same message.
  intptr_t DefaultProc(const ui::Message& m) override {
    return DefWindowProcW(hwnd_, m.msg, m.wParam, m.lParam);
  }

  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

 private:
  LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp);
  void Paint();

  WinWindowSystem& sys_;
  ui::WindowListener& listener_;
  HWND hwnd_ = nullptr;
  bool tracking_ = false;
};

// The application window appWnd_ receives timer ticks and tray callbacks, which AppProc routes to
// timers_ and trayEvents_; what is left goes to appListener_. CreateAppWindow must come before
// SetTimer and CreateTrayIcon, which use its handle. Both listener pointers are borrowed and must
// stay valid while messages can arrive.
class WinWindowSystem : public ui::WindowSystem {
 public:
  ~WinWindowSystem() override {
    if (appWnd_) DestroyWindow(appWnd_);
  }

  ui::WindowHandle CreateAppWindow(const std::string& title, ui::WindowListener& l) override {
    appListener_ = &l;
    RegisterClassOnce(L"TApplication", &AppProc);
    appWnd_ = CreateWindowExW(0, L"TApplication", Widen(title).c_str(),
                              WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
                              GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2,
                              0, 0, nullptr, nullptr, Instance(), this);
    SetWindowLongPtrW(appWnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    return reinterpret_cast<ui::WindowHandle>(appWnd_);
  }
  void SetAppTitle(const std::string& title) override {
    SetWindowTextW(appWnd_, Widen(title).c_str());
  }
  std::unique_ptr<ui::NativeWindow> CreateFormWindow(const ui::WindowParams& p,
                                                     ui::WindowListener& l) override {
    return std::make_unique<WinWindow>(*this, p, l);
  }
  void SetTimer(uint32_t id, uint32_t ms, std::function<void()> tick) override {
    // Stored before the timer starts, so the first tick finds its callback. A second call with the
    // same id replaces both callback and interval.
    timers_[id] = std::move(tick);
    ::SetTimer(appWnd_, id, ms, nullptr);
  }
  void KillTimer(uint32_t id) override {
    ::KillTimer(appWnd_, id);
    // KillTimer leaves a WM_TIMER that is already queued. With the id gone from the map, AppProc
    // finds no callback and drops it.
    timers_.erase(id);
  }
  bool Post(ui::WindowHandle w, uint32_t msg, uintptr_t wp, intptr_t lp) override {
    return PostMessageW(reinterpret_cast<HWND>(w), msg, wp, lp) != 0;
  }
  intptr_t Send(ui::WindowHandle w, uint32_t msg, uintptr_t wp, intptr_t lp) override {
    return SendMessageW(reinterpret_cast<HWND>(w), msg, wp, lp);
  }
  void Run() override {
    MSG m;
    // GetMessageW returns 0 for WM_QUIT and -1 on an error; the comparison ends the loop for both.
    // quit_ is tested too because ProcessMessages, called from within a handler, may already have
    // taken WM_QUIT off the queue.
    while (!quit_ && GetMessageW(&m, nullptr, 0, 0) > 0) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
  }
  void ProcessMessages() override {
    MSG m;
    while (!quit_ && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message == WM_QUIT) {
        // PeekMessageW returns WM_QUIT like any other message, and it has been removed from the
        // queue by now. quit_ passes the news on to an outer Run.
        quit_ = true;
        break;
      }
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
  }
  void Quit() override {
    quit_ = true;
    // Wakes a Run blocked in GetMessageW, which would not look at quit_ until another message
    // came.
    PostQuitMessage(0);
  }
  void SetCursor(int cursor) override {
    // Kept as well as applied: Windows asks again through WM_SETCURSOR as the mouse moves, and
    // WinWindow::Handle answers from this value.
    cursor_ = cursor;
    ::SetCursor(CurrentCursor());
  }
  HCURSOR CurrentCursor() const {
    return LoadCursorW(nullptr, MAKEINTRESOURCEW(cursor_ == ui::crHandPoint ? 32649 : 32512));
  }
  int Cursor() const { return cursor_; }
  std::vector<ui::MonitorInfo> EnumerateMonitors() override {
    std::vector<ui::MonitorInfo> out;
    EnumDisplayMonitors(nullptr, nullptr, &AddMonitor, reinterpret_cast<LPARAM>(&out));
    return out;
  }
  int ShowMessageBox(ui::WindowHandle owner, const std::string& text, const std::string& caption,
                     uint32_t flags) override {
    // The qualified name reaches the namespace function; unqualified, the lookup would stop at
    // this member.
    return win32::ShowMessageBox(reinterpret_cast<HWND>(owner), text, caption, flags);
  }
  ui::WindowHandle FindDialog(const std::string& caption) override {
    return reinterpret_cast<ui::WindowHandle>(FindThreadDialog(caption));
  }
  ui::Rect WindowRect(ui::WindowHandle window) override {
    return WindowRectOf(reinterpret_cast<HWND>(window));
  }
  void MoveWindowTo(ui::WindowHandle window, ui::Point topLeft) override {
    win32::MoveWindowTo(reinterpret_cast<HWND>(window), topLeft);
  }
  ui::Size PrimaryScreenSize() override { return win32::PrimaryScreenSize(); }
  ui::TextRenderer& Text() override { return *text_; }
  std::unique_ptr<ui::TrayIconHost> CreateTrayIcon(ui::TrayIconEvents& events) override {
    trayEvents_ = &events;
    return CreateShellTray(appWnd_);
  }

 private:
  static BOOL CALLBACK AddMonitor(HMONITOR mon, HDC, LPRECT, LPARAM data) {
    MONITORINFO mi = {};
    mi.cbSize = sizeof mi;
    if (GetMonitorInfoW(mon, &mi)) {
      auto* list = reinterpret_cast<std::vector<ui::MonitorInfo>*>(data);
      list->push_back(
          {(mi.dwFlags & MONITORINFOF_PRIMARY) != 0,
           {mi.rcMonitor.left, mi.rcMonitor.top, mi.rcMonitor.right, mi.rcMonitor.bottom}});
    }
    return TRUE;
  }
  static LRESULT CALLBACK AppProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* self = reinterpret_cast<WinWindowSystem*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
    if (msg == WM_TIMER) {
      auto it = self->timers_.find(static_cast<uint32_t>(wp));
      if (it != self->timers_.end()) {
        auto tick = it->second;  // the tick may kill its own timer
        tick();
      }
      return 0;
    }
    if (msg == WM_TRAY_CALLBACK) {
      if (LOWORD(lp) == WM_LBUTTONUP && self->trayEvents_) self->trayEvents_->OnTrayClick();
      return 0;
    }
    // The value comes from a call, not a constant. Without a tray listener the message goes on to
    // appListener_.
    if (msg == TaskbarCreatedMessage() && self->trayEvents_) {
      self->trayEvents_->OnTaskbarCreated();
      return 0;
    }
    ui::Message m{msg, wp, lp, 0};
    if (self->appListener_ && self->appListener_->OnMessage(m)) return m.result;
    return DefWindowProcW(hwnd, msg, wp, lp);
  }

  HWND appWnd_ = nullptr;
  ui::WindowListener* appListener_ = nullptr;
  std::map<uint32_t, std::function<void()>> timers_;
  ui::TrayIconEvents* trayEvents_ = nullptr;
  std::unique_ptr<ui::TextRenderer> text_ = CreateGdiText();
  int cursor_ = ui::crDefault;
  bool quit_ = false;
};

WinWindow::WinWindow(WinWindowSystem& sys, const ui::WindowParams& p, ui::WindowListener& l)
    : sys_(sys), listener_(l) {
  std::wstring cls = Widen(p.className);
  RegisterClassOnce(cls, &WinWindow::Proc);
  hwnd_ = CreateWindowExW(p.exStyle, cls.c_str(), Widen(p.caption).c_str(), p.style, p.bounds.left,
                          p.bounds.top, p.bounds.Width(), p.bounds.Height(),
                          reinterpret_cast<HWND>(p.owner), nullptr, Instance(), this);
  // Until this line Proc finds no object, so creation messages such as WM_CREATE get the default
  // handling and do not reach the listener.
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

LRESULT CALLBACK WinWindow::Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* self = reinterpret_cast<WinWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
  return self->Handle(msg, wp, lp);
}

LRESULT WinWindow::Handle(UINT msg, WPARAM wp, LPARAM lp) {
  ui::Message m{msg, wp, lp, 0};
  if (listener_.OnMessage(m)) return m.result;
  // The halves are signed: with the mouse captured, a position left of or above the client area is
  // negative. A low word of 0xFFF6 becomes -10, where an unsigned reading would give 65526.
  auto pt = [lp] {
    return ui::Point{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
  };
  switch (msg) {
    case WM_PAINT:
      Paint();
      return 0;
    case WM_ERASEBKGND:
      // Nonzero tells Windows the background is done. Paint draws from the buffer, and an erase
      // before it would flicker.
      return 1;
    case WM_MOUSEMOVE:
      // One request yields one WM_MOUSELEAVE and then has to be made again. If TrackMouseEvent
      // fails, tracking_ stays false and the next move retries.
      if (!tracking_) {
        TRACKMOUSEEVENT tme = {};
        tme.cbSize = sizeof tme;
        tme.dwFlags = TME_LEAVE;
        tme.hwndTrack = hwnd_;
        tracking_ = TrackMouseEvent(&tme) != 0;
      }
      listener_.OnMouseMove(pt());
      return 0;
    case WM_MOUSELEAVE:
      tracking_ = false;
      listener_.OnMouseLeaveWindow();
      return 0;
    case WM_LBUTTONDOWN:
      listener_.OnMouseDown(pt());
      return 0;
    case WM_LBUTTONUP:
      listener_.OnMouseUp(pt());
      return 0;
    case WM_SETCURSOR:
      // Limited to the client area so that the borders keep their sizing cursors. TRUE ends the
      // handling; DefWindowProcW would put the class cursor back.
      if (LOWORD(lp) == HTCLIENT && sys_.Cursor() != ui::crDefault) {
        ::SetCursor(sys_.CurrentCursor());
        return TRUE;
      }
      break;
    case WM_CLOSE:
      listener_.OnCloseRequest();
      // DefWindowProcW would destroy the window on WM_CLOSE; returning 0 leaves that decision to
      // the listener.
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd_, msg, wp, lp);
}

void WinWindow::Paint() {
  PaintScope paint(hwnd_);
  // The listener's back buffer goes to the screen as it is: no copy.
  const gfx::Bitmap& buffer = listener_.OnPaint();
  if (buffer.Empty()) return;
  BITMAPINFO bi = DibInfo(buffer.Width(), buffer.Height());
  SetDIBitsToDevice(paint.Dc(), 0, 0, buffer.Width(), buffer.Height(), 0, 0, 0, buffer.Height(),
                    buffer.Pixels().data(), &bi, DIB_RGB_COLORS);
}

}  // namespace

std::unique_ptr<ui::WindowSystem> CreateWindowSystem() {
  return std::make_unique<WinWindowSystem>();
}

}  // namespace lumo::win32

/*
 * Runs the program's windows on Win32: the hidden application window, the forms, timers, text
 * drawing, the tray icon and the message loop. Run and ProcessMessages dispatch each message to
 * AppProc or WinWindow::Proc, which find their object through the window's user data and offer the
 * message to a listener before the default handling. For painting, the listener fills a bitmap,
 * drawing text into it through GdiText, and the window copies that bitmap to the screen.
 */
#include "win32/WindowSystemWin.h"

#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <map>
#include <tuple>

#include "win32/WinText.h"

namespace lumo::win32 {

namespace {

// Numbers from WM_APP up are left to applications, so no system message can arrive with this one.
constexpr UINT WM_TRAY_CALLBACK = WM_APP + 1;

HINSTANCE Instance() { return GetModuleHandleW(nullptr); }

// One registered class per class name, all sharing the one window procedure.
void RegisterClassOnce(const std::wstring& name, WNDPROC proc) {
  WNDCLASSEXW existing = {};
  existing.cbSize = sizeof existing;
  // Registering the same name twice would fail. A class that already exists keeps the procedure it
  // was first registered with, and the one passed now is ignored.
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

// Converts a bitmap row layout (0xAARRGGBB) to a top-down 32-bit DIB header.
BITMAPINFO DibInfo(int w, int h) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = w;
  // A negative height means the first row in memory is the top one; a positive height would turn
  // the picture upside down.
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  return bi;
}

// Owns one HWND. The window system and the listener are held by reference and must outlive it,
// because messages can reach both for as long as the window exists.
class WinWindow : public ui::NativeWindow {
 public:
  WinWindow(WinWindowSystem& sys, const ui::WindowParams& p, ui::WindowListener& listener);
  ~WinWindow() override {
    if (hwnd_) {
      // DestroyWindow sends messages before it returns. With the pointer cleared, Proc gives them
      // to the default handler instead of calling into an object that is being destroyed.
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
    RECT r{0, 0, s.width, s.height};
    // Grows the client rectangle by the frame of the window's current styles. With a frame of 8 at
    // the sides and bottom and 31 at the top, 400 x 300 becomes (-8, -31, 408, 308), so the window
    // is set to 416 x 339.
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
    // Paints at once if anything is invalid, rather than waiting for the message loop to get to
    // WM_PAINT.
    UpdateWindow(hwnd_);
  }
  bool Visible() const override { return IsWindowVisible(hwnd_) != 0; }
  void Invalidate() override { InvalidateRect(hwnd_, nullptr, FALSE); }
  void BringToFront() override {
    // SWP_NOACTIVATE is left out here, unlike in the other calls, so the window is activated as
    // well as raised.
    SetWindowPos(hwnd_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  }
  void SetTopMost(bool on) override {
    SetWindowPos(hwnd_, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  void SetCapture(bool on) override {
    if (on)
      ::SetCapture(hwnd_);
    else if (GetCapture() == hwnd_)
      ReleaseCapture();
  }
  // Lets a listener run the system's handling from within its own OnMessage; the message does not
  // come back to the listener.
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
  // True while a WM_MOUSELEAVE request is outstanding.
  bool tracking_ = false;
  // Kept between paints and handed to the listener each time, so it can be reused.
  gfx::Bitmap buffer_;
};

// Draws through one memory context, created on first use, and caches its fonts until destruction.
// Measure and Draw put back the objects they replaced, so that no cached font is still selected
// when the destructor deletes it.
class GdiText : public ui::TextRenderer {
 public:
  ~GdiText() override {
    for (auto& [key, font] : fonts_) DeleteObject(font);
    if (dc_) DeleteDC(dc_);
  }
  ui::Size Measure(const ui::Font& font, std::string_view text) override {
    HDC dc = Dc();
    HGDIOBJ old = SelectObject(dc, FontFor(font));
    std::wstring w = Widen(text);
    SIZE s{};
    GetTextExtentPoint32W(dc, w.c_str(), static_cast<int>(w.size()), &s);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    // The height is the font's line height, so it does not depend on the text and holds for an
    // empty string too.
    return {s.cx, tm.tmHeight};
  }
  void Draw(gfx::Bitmap& target, ui::Rect box, const ui::Font& font, std::string_view text,
            ui::Alignment align, bool endEllipsis) override {
    // Clip the box to the target; GDI draws into a DIB holding that part of it.
    ui::Rect clip{std::max(box.left, 0), std::max(box.top, 0), std::min(box.right, target.Width()),
                  std::min(box.bottom, target.Height())};
    if (clip.Width() <= 0 || clip.Height() <= 0) return;
    BITMAPINFO bi = DibInfo(clip.Width(), clip.Height());
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(Dc(), &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!dib) return;
    auto* px = static_cast<uint32_t*>(bits);
    // The existing pixels go in first, because the text is drawn with a transparent background and
    // its smoothed edges blend with what is there.
    for (int y = 0; y < clip.Height(); ++y)
      for (int x = 0; x < clip.Width(); ++x)
        px[y * clip.Width() + x] = target.At(clip.left + x, clip.top + y);
    HDC dc = Dc();
    HGDIOBJ oldBmp = SelectObject(dc, dib);
    HGDIOBJ oldFont = SelectObject(dc, FontFor(font));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc,
                 RGB(gfx::RedOf(font.color), gfx::GreenOf(font.color), gfx::BlueOf(font.color)));
    // The whole box, relative to the clipped part, so that alignment and ellipsis ignore the
    // clipping. A box from -10 to 90 has its clip start at 0, and r runs from -10 to 90; a box
    // wholly inside starts at 0.
    RECT r{box.left - clip.left, box.top - clip.top, box.right - clip.left, box.bottom - clip.top};
    UINT flags = DT_SINGLELINE | DT_NOPREFIX | DT_TOP;
    flags |= align == ui::Alignment::Right    ? DT_RIGHT
             : align == ui::Alignment::Center ? DT_CENTER
                                              : DT_LEFT;
    if (endEllipsis) flags |= DT_END_ELLIPSIS;
    std::wstring w = Widen(text);
    DrawTextW(dc, w.c_str(), static_cast<int>(w.size()), &r, flags);
    // GDI may queue its drawing; it has to be finished before the pixels are read directly.
    GdiFlush();
    // GDI leaves alpha at 0 where it draws, so the whole clipped area is written back as opaque.
    for (int y = 0; y < clip.Height(); ++y)
      for (int x = 0; x < clip.Width(); ++x)
        target.At(clip.left + x, clip.top + y) = px[y * clip.Width() + x] | 0xFF000000u;
    // A bitmap cannot be deleted while it is selected into a context, so the old objects go back
    // first.
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBmp);
    DeleteObject(dib);
  }

 private:
  HDC Dc() {
    if (!dc_) dc_ = CreateCompatibleDC(nullptr);
    return dc_;
  }
  HFONT FontFor(const ui::Font& f) {
    // Colour is not part of the key because Draw sets it on the context, so one font serves all
    // colours.
    auto key = std::make_tuple(f.name, f.height, f.bold);
    auto it = fonts_.find(key);
    if (it != fonts_.end()) return it->second;
    // A negative height asks for the character height without internal leading.
    HFONT font = CreateFontW(-f.height, 0, 0, 0, f.bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                             DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                             DEFAULT_QUALITY, DEFAULT_PITCH, Widen(f.name).c_str());
    fonts_[key] = font;
    return font;
  }

  HDC dc_ = nullptr;
  std::map<std::tuple<std::string, int, bool>, HFONT> fonts_;
};

// Keeps one shell icon in step with the requested visibility; added_ records whether the shell
// currently has it, and the destructor removes it if so.
class WinTray : public ui::TrayIconHost {
 public:
  explicit WinTray(HWND owner) : owner_(owner) {}
  ~WinTray() override {
    if (added_) {
      NOTIFYICONDATAW nid = Data();
      Shell_NotifyIconW(NIM_DELETE, &nid);
    }
  }
  void Update(const std::string& hint, bool visible) override {
    NOTIFYICONDATAW nid = Data();
    nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    nid.uCallbackMessage = WM_TRAY_CALLBACK;
    nid.hIcon = static_cast<HICON>(LoadImageW(Instance(), L"MAINICON", IMAGE_ICON,
                                              GetSystemMetrics(SM_CXSMICON),
                                              GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    std::wstring tip = Widen(hint).substr(0, 127);
    wcsncpy(nid.szTip, tip.c_str(), 127);
    if (visible && !added_) {
      // If adding fails, added_ stays false and the next visible Update tries to add again instead
      // of modifying an icon that is not there.
      added_ = Shell_NotifyIconW(NIM_ADD, &nid) != 0;
    } else if (visible) {
      Shell_NotifyIconW(NIM_MODIFY, &nid);
    } else if (added_) {
      Shell_NotifyIconW(NIM_DELETE, &nid);
      added_ = false;
    }
    // The shell has made its own copy by now, so the icon loaded for this call can go.
    if (nid.hIcon) DestroyIcon(nid.hIcon);
  }

 private:
  NOTIFYICONDATAW Data() const {
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof nid;
    nid.hWnd = owner_;
    nid.uID = 1;
    return nid;
  }
  HWND owner_;
  bool added_ = false;
};

// CreateAppWindow has to come before timers and the tray icon, since both are tied to the
// application window and their messages arrive in AppProc.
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
    // Setting an id that is already in use replaces both its callback and its interval.
    timers_[id] = std::move(tick);
    ::SetTimer(appWnd_, id, ms, nullptr);
  }
  void KillTimer(uint32_t id) override {
    ::KillTimer(appWnd_, id);
    // KillTimer does not remove a WM_TIMER already queued. With the entry gone, AppProc finds no
    // callback for it and does nothing.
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
    // GetMessageW returns 0 for WM_QUIT and -1 on error, and both end the loop. quit_ is tested
    // first so that the loop does not wait for a WM_QUIT that ProcessMessages has already taken.
    while (!quit_ && GetMessageW(&m, nullptr, 0, 0) > 0) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
  }
  void ProcessMessages() override {
    MSG m;
    while (!quit_ && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message == WM_QUIT) {
        // Peeking has removed WM_QUIT from the queue, so the flag must carry the request on to the
        // outer loop.
        quit_ = true;
        break;
      }
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
  }
  void Quit() override {
    quit_ = true;
    // The flag stops the loops here; the posted message wakes a waiting GetMessageW and also
    // reaches modal loops run by the system.
    PostQuitMessage(0);
  }
  void SetCursor(int cursor) override {
    cursor_ = cursor;
    ::SetCursor(CurrentCursor());
  }
  HCURSOR CurrentCursor() const {
    // Just crHandPoint gets a cursor of its own; other values show the arrow.
    return LoadCursorW(nullptr, MAKEINTRESOURCEW(cursor_ == ui::crHandPoint ? 32649 : 32512));
  }
  int Cursor() const { return cursor_; }
  std::vector<ui::MonitorInfo> EnumerateMonitors() override {
    std::vector<ui::MonitorInfo> out;
    // The enumeration finishes before the call returns, so passing the address of a local vector
    // is fine.
    EnumDisplayMonitors(nullptr, nullptr, &AddMonitor, reinterpret_cast<LPARAM>(&out));
    return out;
  }
  ui::TextRenderer& Text() override { return text_; }
  std::unique_ptr<ui::TrayIconHost> CreateTrayIcon(std::function<void()> click) override {
    // Stored here because clicks arrive at the application window, not at the icon object. A later
    // call replaces the handler.
    trayClick_ = std::move(click);
    return std::make_unique<WinTray>(appWnd_);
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
    // TRUE continues the enumeration, so a monitor whose details cannot be read is merely left
    // out.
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
      // The low word of lp carries the mouse message; acting on the button's release gives one
      // call per click.
      if (LOWORD(lp) == WM_LBUTTONUP && self->trayClick_) self->trayClick_();
      return 0;
    }
    ui::Message m{msg, wp, lp, 0};
    if (self->appListener_ && self->appListener_->OnMessage(m)) return m.result;
    return DefWindowProcW(hwnd, msg, wp, lp);
  }

  HWND appWnd_ = nullptr;
  ui::WindowListener* appListener_ = nullptr;
  std::map<uint32_t, std::function<void()>> timers_;
  std::function<void()> trayClick_;
  GdiText text_;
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
  // Messages sent while CreateWindowExW runs find no pointer and get default handling, so the
  // listener does not see WM_CREATE.
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

LRESULT CALLBACK WinWindow::Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* self = reinterpret_cast<WinWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
  return self->Handle(msg, wp, lp);
}

LRESULT WinWindow::Handle(UINT msg, WPARAM wp, LPARAM lp) {
  ui::Message m{msg, wp, lp, 0};
  // The listener sees each message first; returning true ends the handling with its result, and
  // none of the cases below run.
  if (listener_.OnMessage(m)) return m.result;
  auto pt = [lp] {
    // The casts keep the sign: with the mouse captured and 5 pixels left of the client area, the
    // low word is 0xFFFB, which must become -5 and not 65531.
    return ui::Point{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
  };
  switch (msg) {
    case WM_PAINT:
      Paint();
      return 0;
    case WM_ERASEBKGND:
      // Claims the background is erased, so that it does not flash before Paint copies the
      // finished picture.
      return 1;
    case WM_MOUSEMOVE:
      if (!tracking_) {
        TRACKMOUSEEVENT tme = {};
        tme.cbSize = sizeof tme;
        tme.dwFlags = TME_LEAVE;
        tme.hwndTrack = hwnd_;
        // One request yields one WM_MOUSELEAVE, so it is renewed on the first move after each
        // leave. If it fails, the next move tries again.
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
      // Limited to the client area, so that the frame keeps its resize cursors.
      if (LOWORD(lp) == HTCLIENT && sys_.Cursor() != ui::crDefault) {
        ::SetCursor(sys_.CurrentCursor());
        return TRUE;
      }
      break;
    case WM_CLOSE:
      // The default handling would destroy the window; here the listener decides what a close
      // request does.
      listener_.OnCloseRequest();
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd_, msg, wp, lp);
}

void WinWindow::Paint() {
  PAINTSTRUCT ps;
  // BeginPaint also marks the window as valid. It must run even when the buffer turns out empty,
  // or Windows would keep sending WM_PAINT.
  HDC dc = BeginPaint(hwnd_, &ps);
  listener_.OnPaint(buffer_);
  if (!buffer_.Empty()) {
    BITMAPINFO bi = DibInfo(buffer_.Width(), buffer_.Height());
    SetDIBitsToDevice(dc, 0, 0, buffer_.Width(), buffer_.Height(), 0, 0, 0, buffer_.Height(),
                      buffer_.Pixels().data(), &bi, DIB_RGB_COLORS);
  }
  EndPaint(hwnd_, &ps);
}

}  // namespace

std::unique_ptr<ui::WindowSystem> CreateWindowSystem() {
  return std::make_unique<WinWindowSystem>();
}

}  // namespace lumo::win32

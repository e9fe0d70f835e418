// The seam between our UI layer and the windowing system.
//
// The portable half (Application, Form, controls, Timer, TrayIcon) owns all
// behaviour; a WindowSystem only creates the OS objects and reports raw input
// and messages back through WindowListener. platform/win32 implements it with
// Win32 + GDI; platform/fake with a deterministic loop for native tests.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gfx/Bitmap.h"
#include "ui/Geometry.h"

namespace lumo::ui {

using WindowHandle = uintptr_t;

// A window message as the window procedure receives it.
struct Message {
  uint32_t msg = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
  intptr_t result = 0;
};

// Window messages the layer names.
enum : uint32_t {
  WM_CLOSE_ = 0x0010,
  WM_QUERYENDSESSION_ = 0x0011,
  WM_ENDSESSION_ = 0x0016,
  WM_DISPLAYCHANGE_ = 0x007E,
  WM_WTSSESSION_CHANGE_ = 0x02B1,
};

enum class Alignment { Left, Right, Center };

struct Font {
  std::string name = "Tahoma";
  int height = 11;              // character height in pixels
  uint32_t color = 0xFF000000;  // 0xAARRGGBB, alpha ignored
  bool bold = false;
  bool operator==(const Font&) const = default;
};

class TextRenderer {
 public:
  virtual ~TextRenderer() = default;
  // Extent of one line of text in the font.
  virtual Size Measure(const Font& font, std::string_view text) = 0;
  // Draws one line into `box` of `target` (clipped to it), aligned, cut at its
  // end with an ellipsis when asked and the text does not fit.
  virtual void Draw(gfx::Bitmap& target, Rect box, const Font& font, std::string_view text,
                    Alignment align, bool endEllipsis) = 0;
};

// What a window tells its owner.
class WindowListener {
 public:
  virtual ~WindowListener() = default;
  // Every message first; return true when handled (then msg.result is the answer).
  virtual bool OnMessage(Message& msg) = 0;
  // The whole client area, composed for the window to show. The bitmap stays
  // the listener's; the window only reads it (an empty one paints nothing).
  virtual const gfx::Bitmap& OnPaint() = 0;
  virtual void OnMouseMove(Point client) = 0;
  virtual void OnMouseDown(Point client) = 0;
  virtual void OnMouseUp(Point client) = 0;
  virtual void OnMouseLeaveWindow() = 0;
  // A close request (WM_CLOSE).
  virtual void OnCloseRequest() = 0;
};

struct WindowParams {
  std::string className;
  std::string caption;
  uint32_t style = 0;
  uint32_t exStyle = 0;
  WindowHandle owner = 0;
  Rect bounds;
  uint32_t background = 0xFFF0F0F0;
};

class NativeWindow {
 public:
  virtual ~NativeWindow() = default;
  virtual WindowHandle Handle() const = 0;
  virtual void SetBounds(Rect screen) = 0;
  virtual Rect Bounds() const = 0;
  virtual void SetClientSize(Size size) = 0;
  virtual Size ClientSize() const = 0;
  virtual void Show() = 0;
  virtual bool Visible() const = 0;
  virtual void Invalidate() = 0;
  virtual void BringToFront() = 0;
  virtual void SetTopMost(bool topMost) = 0;
  virtual void SetCapture(bool on) = 0;
  // Default processing of a message by the system.
  virtual intptr_t DefaultProc(const Message& msg) = 0;
};

struct MonitorInfo {
  bool primary = false;
  Rect bounds;
};

// Cursor numbers of the application-wide cursor.
enum : int { crDefault = 0, crHandPoint = -21 };

// What the window system tells the tray icon.
class TrayIconEvents {
 public:
  virtual ~TrayIconEvents() = default;
  // A left click on the icon.
  virtual void OnTrayClick() = 0;
  // The shell's taskbar was created anew (the shell restarted): every icon
  // added before is gone from it.
  virtual void OnTaskbarCreated() = 0;
};

// The program's icon in the shell's notification area; the portable TrayIcon
// decides when to add, change and remove it.
class TrayIconHost {
 public:
  virtual ~TrayIconHost() = default;
  // Adds the icon with its hint; false when the shell refused it.
  virtual bool Add(const std::string& hint) = 0;
  virtual void Modify(const std::string& hint) = 0;
  virtual void Remove() = 0;
};

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;

  // The application's hidden owner window ("TApplication").
  virtual WindowHandle CreateAppWindow(const std::string& title, WindowListener& listener) = 0;
  virtual void SetAppTitle(const std::string& title) = 0;
  virtual std::unique_ptr<NativeWindow> CreateFormWindow(const WindowParams& params,
                                                         WindowListener& listener) = 0;

  // Window timers; `id` unique per system. Fires `tick` until killed.
  virtual void SetTimer(uint32_t id, uint32_t intervalMs, std::function<void()> tick) = 0;
  virtual void KillTimer(uint32_t id) = 0;

  virtual bool Post(WindowHandle window, uint32_t msg, uintptr_t wParam, intptr_t lParam) = 0;
  virtual intptr_t Send(WindowHandle window, uint32_t msg, uintptr_t wParam, intptr_t lParam) = 0;

  // Runs the message loop until Quit.
  virtual void Run() = 0;
  // Handles every message waiting in the queue, then returns.
  virtual void ProcessMessages() = 0;
  virtual void Quit() = 0;

  virtual void SetCursor(int cursor) = 0;
  virtual std::vector<MonitorInfo> EnumerateMonitors() = 0;
  virtual TextRenderer& Text() = 0;
  // A modal message box owned by `owner` (text, caption and the MB_ flags as
  // the system takes them). Its own message loop keeps delivering the
  // thread's posted messages and timers while it is up. Returns the button
  // pressed (IDOK 1, IDYES 6, IDNO 7).
  virtual int ShowMessageBox(WindowHandle owner, const std::string& text,
                             const std::string& caption, uint32_t flags) = 0;
  // The first top-level window of the calling thread whose class is the
  // standard dialog class (#32770) and whose caption is `caption`; 0 if none.
  virtual WindowHandle FindDialog(const std::string& caption) = 0;
  // The window rectangle of a window, in screen coordinates.
  virtual Rect WindowRect(WindowHandle window) = 0;
  // Moves a window without changing its size or z-order and without
  // activating it.
  virtual void MoveWindowTo(WindowHandle window, Point topLeft) = 0;
  // The primary display's width and height in pixels.
  virtual Size PrimaryScreenSize() = 0;
  // The tray icon with the program's main icon, reporting to `events`, which
  // outlives it.
  virtual std::unique_ptr<TrayIconHost> CreateTrayIcon(TrayIconEvents& events) = 0;
};

}  // namespace lumo::ui

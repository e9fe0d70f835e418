// A borderless form: one OS window whose graphic controls are painted in
// z-order through one back buffer, with mouse input turned into enter /
// leave / press / release / click for the topmost control under the pointer
// (the pressed control keeps the input until release), close requests
// answered through a close event, and its own window messages dispatched to
// handlers.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "ui/Application.h"
#include "ui/Controls.h"

namespace lumo::ui {

enum class CloseAction { caNone, caHide, caFree };

class Form : protected WindowListener {
 public:
  Form(Application& app, std::string className, std::string caption);
  ~Form() override;
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  Application& App() { return app_; }
  // The OS window; created on first use (CreateParams decides its style).
  NativeWindow& Window();
  WindowHandle Handle() { return Window().Handle(); }

  int Left() { return Window().Bounds().left; }
  int Top() { return Window().Bounds().top; }
  void SetPosition(int left, int top);
  int ClientWidth() { return Window().ClientSize().width; }
  int ClientHeight() { return Window().ClientSize().height; }
  void SetClientSize(int width, int height);
  uint32_t Color() const { return color_; }
  void SetColor(uint32_t argb) { color_ = argb; }

  void Show();
  void BringToFront() { Window().BringToFront(); }
  void SetStayOnTop(bool on) { Window().SetTopMost(on); }
  // Asks to close: the close event decides; a main form that closes ends the program.
  void Close();
  bool Closed() const { return closed_; }

  // A modal message box owned by the form (text, caption and MB_ flags as the
  // system takes them); every box of the form goes through here. The box's
  // own loop dispatches the form's messages while it is up, the session end
  // included, so a caller uses nothing after it that a handler may free.
  // Answers the button pressed, or kNoAnswer without showing anything while
  // another box of the form is up or once the form has closed, and also when
  // the form closed while the box was up: a box that the end of the program
  // closed answered nobody. `beforeShow` runs just before the box shows (a
  // message posted there is handled inside the box's loop). While the box is
  // up the form takes no clicks, as the system's disabled owner window does.
  static constexpr int kNoAnswer = 0;
  int ShowMessageBox(const std::string& text, const std::string& caption, uint32_t flags,
                     const std::function<void()>& beforeShow = {});
  bool MessageBoxUp() const { return boxUp_; }

  // Handler for one of the form's own window messages.
  using MessageHandler = std::function<void(Message&)>;
  void SetMessageHandler(uint32_t msg, MessageHandler handler);
  // The system's processing of a message (for handlers that want it too).
  void DefaultHandler(Message& msg) { msg.result = Window().DefaultProc(msg); }

  // Control registry (controls register themselves).
  void AddControl(Control& c);
  void RemoveControl(Control& c);
  void BringControlToFront(Control& c);
  const std::vector<Control*>& Controls() const { return controls_; }
  void InvalidateControls();
  void SetCapture(Control* c);
  TextRenderer& Text() { return app_.System().Text(); }

  // Composes the whole client area (what the next paint shows) into the
  // form's one back buffer, remade only when the client size changed, and
  // gives it.
  const gfx::Bitmap& Compose();

 protected:
  // Window creation parameters; overriders call the base first.
  virtual void CreateParams(WindowParams& params);
  // Takes away the form's own taskbar button: no WS_EX_APPWINDOW, and the
  // application's hidden window as owner.
  void OwnByApplicationWindow(WindowParams& params);
  // The close event: leave `action` as caFree to allow the close.
  virtual void FormClose(CloseAction& action) { (void)action; }

  // WindowListener
  bool OnMessage(Message& msg) override;
  const gfx::Bitmap& OnPaint() override { return Compose(); }
  void OnMouseMove(Point p) override;
  void OnMouseDown(Point p) override;
  void OnMouseUp(Point p) override;
  void OnMouseLeaveWindow() override;
  void OnCloseRequest() override { Close(); }

 private:
  Control* ControlAt(Point p) const;
  void SetHover(Control* c);

  Application& app_;
  std::string className_, caption_;
  std::unique_ptr<NativeWindow> window_;
  std::vector<Control*> controls_;  // bottom to top
  std::map<uint32_t, MessageHandler> handlers_;
  gfx::Bitmap backBuffer_;
  Control* hover_ = nullptr;
  Control* capture_ = nullptr;
  uint32_t color_ = 0xFFF0F0F0;
  bool closed_ = false;
  bool boxUp_ = false;
};

// A window timer: Interval and Enabled as the form's timers have them.
class Timer {
 public:
  explicit Timer(Application& app);
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  uint32_t Interval() const { return interval_; }
  void SetInterval(uint32_t ms);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool on);
  std::function<void()> OnTimer;

 private:
  void Update();

  Application& app_;
  uint32_t id_;
  uint32_t interval_ = 1000;
  bool enabled_ = false;
  bool armed_ = false;
};

// The tray icon: hint text, visibility and a click event. A visible icon is
// added again when the shell's taskbar is created anew.
class TrayIcon : private TrayIconEvents {
 public:
  explicit TrayIcon(Application& app);
  ~TrayIcon() override;
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  void SetHint(std::string hint);
  void SetVisible(bool v);
  std::function<void()> OnClick;

 private:
  void OnTrayClick() override;
  void OnTaskbarCreated() override;
  // Brings the shell's icon in line with the hint and visibility.
  void Sync();

  std::string hint_;
  bool visible_ = false;
  bool added_ = false;
  std::unique_ptr<TrayIconHost> host_;
};

}  // namespace lumo::ui

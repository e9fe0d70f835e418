// The application object: the hidden owner window, the title, the message
// loop, the application-wide cursor and the monitor list.
#pragma once

#include <string>
#include <vector>

#include "ui/WindowSystem.h"

namespace lumo::ui {

class Form;

class Application : private WindowListener {
 public:
  explicit Application(WindowSystem& system);
  ~Application() override;

  WindowSystem& System() { return system_; }
  WindowHandle Handle() const { return handle_; }

  const std::string& Title() const { return title_; }
  void SetTitle(const std::string& title);
  bool MainFormOnTaskBar = false;

  // The first form registered becomes the main form; closing it ends the program.
  void RegisterForm(Form& form);
  Form* MainForm() const { return mainForm_; }

  void Run();
  void ProcessMessages() { system_.ProcessMessages(); }
  void Terminate();
  bool Terminated() const { return terminated_; }

  // Screen.Cursor: the cursor every window of the program shows.
  int Cursor() const { return cursor_; }
  void SetCursor(int cursor);

  // Screen.Monitors: cached; rebuilt when the hidden window gets 0x02B1.
  const std::vector<MonitorInfo>& Monitors() const { return monitors_; }

 private:
  bool OnMessage(Message& msg) override;
  const gfx::Bitmap& OnPaint() override { return nothing_; }
  void OnMouseMove(Point) override {}
  void OnMouseDown(Point) override {}
  void OnMouseUp(Point) override {}
  void OnMouseLeaveWindow() override {}
  void OnCloseRequest() override {}

  WindowSystem& system_;
  WindowHandle handle_ = 0;
  std::string title_;
  Form* mainForm_ = nullptr;
  bool terminated_ = false;
  int cursor_ = crDefault;
  std::vector<MonitorInfo> monitors_;
  const gfx::Bitmap nothing_;  // the hidden window paints nothing
};

}  // namespace lumo::ui

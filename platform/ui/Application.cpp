#include "ui/Application.h"

#include "ui/Form.h"

namespace lumo::ui {

Application::Application(WindowSystem& system) : system_(system) {
  handle_ = system_.CreateAppWindow(title_, *this);
  monitors_ = system_.EnumerateMonitors();
}

Application::~Application() = default;

void Application::SetTitle(const std::string& title) {
  title_ = title;
  system_.SetAppTitle(title);
}

void Application::RegisterForm(Form& form) {
  if (!mainForm_) mainForm_ = &form;
}

void Application::Run() {
  if (terminated_) return;
  if (mainForm_ && !mainForm_->Closed()) mainForm_->Show();
  system_.Run();
}

void Application::Terminate() {
  if (terminated_) return;
  terminated_ = true;
  system_.Quit();
}

void Application::SetCursor(int cursor) {
  cursor_ = cursor;
  system_.SetCursor(cursor);
}

bool Application::OnMessage(Message& msg) {
  if (msg.msg == WM_CLOSE_) {
    // A close request to the hidden window (taskkill posts one to every
    // top-level window) is a request to close the main form, which decides.
    if (mainForm_) mainForm_->Close();
    msg.result = 0;
    return true;
  }
  if (msg.msg == WM_WTSSESSION_CHANGE_) {
    monitors_ = system_.EnumerateMonitors();
    msg.result = 0;
    return true;
  }
  return false;
}

}  // namespace lumo::ui

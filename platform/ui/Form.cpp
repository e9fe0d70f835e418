/*
 * Connects one native window, timers and a tray icon to the portable UI layer. The window is made
 * on first need, and what it reports comes back through the listener methods: messages go to a
 * handler map, paint requests to Compose, and mouse input to registered controls picked by hit
 * test or capture. The order of the control list drives both painting and hit testing. The closed
 * and box-up flags gate closing, message boxes and clicks. Timer and TrayIcon each compare wanted
 * state with what the system currently holds and apply the difference.
 */
#include "ui/Form.h"

#include <algorithm>

#include "gfx/Canvas.h"

namespace lumo::ui {

namespace {
constexpr uint32_t WS_POPUP_ = 0x80000000u;
constexpr uint32_t WS_CLIPCHILDREN_ = 0x02000000u;
constexpr uint32_t WS_EX_APPWINDOW_ = 0x00040000u;
}  // namespace

// No window is created here: CreateParams is virtual, and a call during construction would miss a
// derived form's override.
Form::Form(Application& app, std::string className, std::string caption)
    : app_(app), className_(std::move(className)), caption_(std::move(caption)) {
  app_.RegisterForm(*this);
}

Form::~Form() {
  // Controls are members of the derived form and are gone by now.
  controls_.clear();
}

void Form::CreateParams(WindowParams& params) {
  params.className = className_;
  params.caption = caption_;
  params.style = WS_POPUP_ | WS_CLIPCHILDREN_;
  // The main form asks for a taskbar button of its own, as the application
  // object is set up to give it one.
  params.exStyle = app_.MainFormOnTaskBar ? WS_EX_APPWINDOW_ : 0;
  params.owner = 0;
  // Read once at creation; a later SetColor reaches Compose but not the window's own background.
  params.background = color_;
}

// Call it after the base CreateParams, which assigns both fields and would undo this.
void Form::OwnByApplicationWindow(WindowParams& params) {
  params.exStyle &= ~WS_EX_APPWINDOW_;
  params.owner = app_.Handle();
}

NativeWindow& Form::Window() {
  if (!window_) {
    WindowParams params;
    CreateParams(params);
    window_ = app_.System().CreateFormWindow(params, *this);
  }
  return *window_;
}

void Form::SetPosition(int left, int top) {
  Rect b = Window().Bounds();
  Window().SetBounds(Rect::FromSize(left, top, b.Width(), b.Height()));
}

void Form::SetClientSize(int width, int height) { Window().SetClientSize({width, height}); }

void Form::Show() { Window().Show(); }

void Form::Close() {
  if (closed_) return;
  CloseAction action = CloseAction::caHide;
  FormClose(action);
  // Only caNone refuses; caHide and caFree both count as closed.
  if (action == CloseAction::caNone) return;
  // Set before Terminate so that a repeated close request does not run the close event again.
  closed_ = true;
  if (app_.MainForm() == this) app_.Terminate();
}

int Form::ShowMessageBox(const std::string& text, const std::string& caption, uint32_t flags,
                         const std::function<void()>& beforeShow) {
  if (boxUp_ || closed_) return kNoAnswer;
  // Raised before beforeShow, so a nested call from there is already turned away.
  boxUp_ = true;
  if (beforeShow) beforeShow();
  const int answer = app_.System().ShowMessageBox(Handle(), text, caption, flags);
  boxUp_ = false;
  return closed_ ? kNoAnswer : answer;
}

// Replaces an earlier handler for the same message. OnMessage calls the stored function unchecked,
// so it must not be empty.
void Form::SetMessageHandler(uint32_t msg, MessageHandler handler) {
  handlers_[msg] = std::move(handler);
}

void Form::AddControl(Control& c) { controls_.push_back(&c); }

void Form::RemoveControl(Control& c) {
  controls_.erase(std::remove(controls_.begin(), controls_.end(), &c), controls_.end());
  // Drops the raw pointers too, or the next mouse event would reach a control that is gone.
  if (hover_ == &c) hover_ = nullptr;
  if (capture_ == &c) capture_ = nullptr;
}

void Form::BringControlToFront(Control& c) {
  auto it = std::find(controls_.begin(), controls_.end(), &c);
  if (it == controls_.end()) return;
  controls_.erase(it);
  // The back of the list is the top: painted last, hit first.
  controls_.push_back(&c);
  InvalidateControls();
}

void Form::InvalidateControls() {
  if (window_) window_->Invalidate();
}

void Form::SetCapture(Control* c) {
  capture_ = c;
  Window().SetCapture(c != nullptr);
}

const gfx::Bitmap& Form::Compose() {
  const Size s = Window().ClientSize();
  // Alpha is forced to opaque: 0x00F0F0F0 fills as 0xFFF0F0F0.
  const uint32_t background = color_ | 0xFF000000u;
  if (backBuffer_.Width() != s.width || backBuffer_.Height() != s.height)
    backBuffer_ = gfx::Bitmap(s.width, s.height, background);
  else
    gfx::FillRect(backBuffer_, {0, 0, s.width, s.height}, background);
  for (Control* c : controls_)
    if (c->Visible()) c->Paint(backBuffer_);
  return backBuffer_;
}

bool Form::OnMessage(Message& msg) {
  auto it = handlers_.find(msg.msg);
  if (it == handlers_.end()) return false;
  it->second(msg);
  return true;
}

Control* Form::ControlAt(Point p) const {
  for (auto it = controls_.rbegin(); it != controls_.rend(); ++it)
    if ((*it)->Visible() && (*it)->BoundsRect().Contains(p)) return *it;
  return nullptr;
}

void Form::SetHover(Control* c) {
  if (c == hover_) return;
  Control* old = hover_;
  // Updated before the calls, since a leave handler may change the hover again; the check below
  // then skips an outdated enter.
  hover_ = c;
  if (old) old->HandleMouseLeave();
  if (c && hover_ == c) c->HandleMouseEnter();
}

void Form::OnMouseMove(Point p) { SetHover(ControlAt(p)); }

void Form::OnMouseDown(Point p) {
  if (boxUp_) return;
  SetHover(ControlAt(p));
  if (Control* c = capture_ ? capture_ : ControlAt(p)) c->HandleLeftButtonDown(p);
}

void Form::OnMouseUp(Point p) {
  if (boxUp_) return;
  Control* c = capture_ ? capture_ : ControlAt(p);
  if (c) c->HandleLeftButtonUp(p);
  // A handler may have moved the capture to another control, which then keeps it.
  if (capture_ == c) SetCapture(nullptr);
  // Hit-tested afresh, as the click may have hidden or moved controls.
  SetHover(ControlAt(p));
}

void Form::OnMouseLeaveWindow() {
  if (!capture_) SetHover(nullptr);
}

namespace {
uint32_t NextTimerId() {
  static uint32_t next = 100;
  return next++;
}
}  // namespace

Timer::Timer(Application& app) : app_(app), id_(NextTimerId()) {}

Timer::~Timer() {
  // The tick captures `this`, so it must not outlive the timer.
  if (armed_) app_.System().KillTimer(id_);
}

void Timer::SetInterval(uint32_t ms) {
  if (ms == interval_) return;
  interval_ = ms;
  Update();
}

void Timer::SetEnabled(bool on) {
  if (on == enabled_) return;
  enabled_ = on;
  Update();
}

// Disarms first, so a changed interval starts a new full period. Interval 0 leaves the timer
// enabled but unarmed until a nonzero interval is set.
void Timer::Update() {
  if (armed_) {
    app_.System().KillTimer(id_);
    armed_ = false;
  }
  if (enabled_ && interval_ > 0) {
    app_.System().SetTimer(id_, interval_, [this] {
      if (OnTimer) OnTimer();
    });
    armed_ = true;
  }
}

TrayIcon::TrayIcon(Application& app) : host_(app.System().CreateTrayIcon(*this)) {}

TrayIcon::~TrayIcon() {
  if (added_) host_->Remove();
}

void TrayIcon::SetHint(std::string hint) {
  hint_ = std::move(hint);
  Sync();
}

void TrayIcon::SetVisible(bool v) {
  visible_ = v;
  Sync();
}

void TrayIcon::OnTrayClick() {
  if (OnClick) OnClick();
}

void TrayIcon::OnTaskbarCreated() {
  // The new taskbar knows nothing of the icon added to the old one.
  added_ = false;
  Sync();
}

void TrayIcon::Sync() {
  if (visible_ && !added_) {
    // A refused add leaves added_ false, so the next Sync tries again.
    added_ = host_->Add(hint_);
  } else if (visible_) {
    host_->Modify(hint_);
  } else if (added_) {
    host_->Remove();
    added_ = false;
  }
}

}  // namespace lumo::ui

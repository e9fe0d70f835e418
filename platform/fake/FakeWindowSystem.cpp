/*
 * Runs windows, messages, timers and message boxes on one thread under the test's control. Posted
 * messages wait in a queue until ProcessMessages passes them through Send to the window's
 * listener; Run, Advance and an open message box all drain that same queue. Timers fire from
 * Advance alone, which moves the clock from one due time to the next. Windows register themselves
 * by raw pointer, so the window system must outlive them.
 */
#include "fake/FakeWindowSystem.h"

namespace lumo::fake {

namespace {
// Number of code points of UTF-8 text.
int CodePoints(std::string_view s) {
  int n = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so a two-byte "é" counts
  // once.
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}
}  // namespace

FakeWindow::FakeWindow(FakeWindowSystem& sys, ui::WindowHandle handle, const ui::WindowParams& p,
                       ui::WindowListener& l)
    : params(p), listener(l), bounds(p.bounds), sys_(sys), handle_(handle) {
  sys_.windows[handle_] = this;
}

FakeWindow::~FakeWindow() { sys_.windows.erase(handle_); }

ui::Size FakeText::Measure(const ui::Font& font, std::string_view text) {
  int w = font.height / 2 < 1 ? 1 : font.height / 2;
  return {CodePoints(text) * w, font.height + 2};
}

void FakeText::Draw(gfx::Bitmap&, ui::Rect box, const ui::Font& font, std::string_view text,
                    ui::Alignment align, bool endEllipsis) {
  std::string shown(text);
  int w = font.height / 2 < 1 ? 1 : font.height / 2;
  if (endEllipsis && CodePoints(text) * w > box.Width()) {
    // Keep whole code points that fit with the ellipsis.
    int fit = box.Width() / w - 3;
    std::string cut;
    int n = 0;
    for (size_t i = 0; i < text.size() && n <= fit;) {
      size_t len = 1;
      // Takes in the continuation bytes, so the cut never splits a character.
      while (i + len < text.size() && (static_cast<unsigned char>(text[i + len]) & 0xC0) == 0x80)
        ++len;
      if (++n > fit) break;
      cut.append(text.substr(i, len));
      i += len;
    }
    shown = cut + "...";
  }
  drawn.push_back({box, shown, align, font});
}

bool FakeTray::Add(const std::string& h) {
  calls.push_back("add");
  if (refuseAdd) return false;
  hint = h;
  visible = true;
  return true;
}

void FakeTray::Modify(const std::string& h) {
  calls.push_back("modify");
  if (visible) hint = h;
}

void FakeTray::Remove() {
  calls.push_back("remove");
  visible = false;
}

FakeWindowSystem::FakeWindowSystem()
    : ownClock_(std::make_unique<FakeClock>()), clock_(*ownClock_) {}

FakeWindowSystem::FakeWindowSystem(FakeClock& clock) : clock_(clock) {}

ui::WindowHandle FakeWindowSystem::CreateAppWindow(const std::string& title,
                                                   ui::WindowListener& listener) {
  appTitle = title;
  appListener = &listener;
  // Fixed and below the first nextHandle value; ListenerOf looks for this same number.
  return 0x10;
}

std::unique_ptr<ui::NativeWindow> FakeWindowSystem::CreateFormWindow(const ui::WindowParams& params,
                                                                     ui::WindowListener& listener) {
  return std::make_unique<FakeWindow>(*this, nextHandle++, params, listener);
}

void FakeWindowSystem::SetTimer(uint32_t id, uint32_t intervalMs, std::function<void()> tick) {
  // Setting an id again replaces its timer and counts the interval from now.
  timers[id] = {intervalMs, clock_.Ticks() + intervalMs, std::move(tick)};
}

bool FakeWindowSystem::Post(ui::WindowHandle w, uint32_t msg, uintptr_t wp, intptr_t lp) {
  queue.push_back({w, msg, wp, lp});
  posted.push_back({w, msg, wp, lp});
  return true;
}

ui::WindowListener* FakeWindowSystem::ListenerOf(ui::WindowHandle h) {
  if (h == 0x10) return appListener;
  auto it = windows.find(h);
  return it == windows.end() ? nullptr : &it->second->listener;
}

intptr_t FakeWindowSystem::Send(ui::WindowHandle w, uint32_t msg, uintptr_t wp, intptr_t lp) {
  ui::WindowListener* l = ListenerOf(w);
  if (!l) return 0;
  ui::Message m{msg, wp, lp, 0};
  if (l->OnMessage(m)) return m.result;
  if (msg == ui::WM_CLOSE_) l->OnCloseRequest();
  return 0;
}

int FakeWindowSystem::ShowMessageBox(ui::WindowHandle owner, const std::string& text,
                                     const std::string& caption, uint32_t flags) {
  Box box{nextHandle++, owner, text, caption, flags, boxStart, 1};
  // The answer is taken before messages are delivered, so a box opened by one of them gets the
  // next answer. whileBoxUp can still change it through its reference.
  if (!boxAnswers.empty()) {
    box.answer = boxAnswers.front();
    boxAnswers.pop_front();
  }
  openBoxes.push_back(&box);
  ProcessMessages();
  if (whileBoxUp) {
    whileBoxUp(box);
    ProcessMessages();
  }
  // Nested boxes have already removed themselves, so the last entry is this one. It points to a
  // local and must go before the return.
  openBoxes.pop_back();
  boxes.push_back(box);
  return box.answer;
}

ui::WindowHandle FakeWindowSystem::FindDialog(const std::string& caption) {
  for (Box* box : openBoxes)
    if (box->caption == caption) return box->handle;
  return 0;
}

ui::Rect FakeWindowSystem::WindowRect(ui::WindowHandle window) {
  for (Box* box : openBoxes)
    if (box->handle == window) return box->rect;
  auto it = windows.find(window);
  return it == windows.end() ? ui::Rect{} : it->second->bounds;
}

void FakeWindowSystem::MoveWindowTo(ui::WindowHandle window, ui::Point topLeft) {
  for (Box* box : openBoxes)
    if (box->handle == window)
      box->rect = ui::Rect::FromSize(topLeft.x, topLeft.y, box->rect.Width(), box->rect.Height());
}

void FakeWindowSystem::ProcessMessages() {
  while (!queue.empty()) {
    // Copied and removed before delivery, because the handler may post more or drain the queue
    // itself through a message box.
    Posted p = queue.front();
    queue.pop_front();
    Send(p.window, p.msg, p.wParam, p.lParam);
  }
}

void FakeWindowSystem::Run() {
  running = true;
  ProcessMessages();
}

void FakeWindowSystem::Advance(uint32_t ms) {
  const uint64_t end = clock_.Ticks() + ms;
  for (;;) {
    ProcessMessages();
    uint32_t nextId = 0;
    uint64_t nextDue = UINT64_MAX;
    for (auto& [id, t] : timers)
      if (t.due < nextDue) {
        nextDue = t.due;
        nextId = id;
      }
    if (nextDue > end) break;
    // A timer that fell due while the program was busy (a Sleep, a long
    // read) fires now, once, as the system's timers do.
    if (nextDue > clock_.Ticks()) clock_.Advance(nextDue - clock_.Ticks());
    auto it = timers.find(nextId);
    // Set before the tick so that the tick can override it, and counted from now, so missed
    // intervals are dropped: a 30 ms timer due at 30 but fired at 100 is next due at 130. An
    // interval of 0 counts as 1, or the loop would never get past it.
    it->second.due = clock_.Ticks() + (it->second.interval ? it->second.interval : 1);
    auto tick = it->second.tick;  // the tick may kill or re-arm its own timer
    tick();
  }
  // A tick may have moved the clock beyond the end; the unsigned difference would then wrap.
  if (end > clock_.Ticks()) clock_.Advance(end - clock_.Ticks());
  ProcessMessages();
}

FakeWindow* FakeWindowSystem::WindowByClass(const std::string& className) {
  for (auto& [h, w] : windows)
    if (w->params.className == className) return w;
  return nullptr;
}

std::unique_ptr<ui::TrayIconHost> FakeWindowSystem::CreateTrayIcon(ui::TrayIconEvents& events) {
  auto t = std::make_unique<FakeTray>();
  // The caller owns the icon; this pointer is good only while the caller keeps it.
  tray = t.get();
  trayEvents = &events;
  return t;
}

void FakeWindowSystem::ClickTray() {
  if (trayEvents) trayEvents->OnTrayClick();
}

void FakeWindowSystem::BroadcastTaskbarCreated() {
  // Hidden before the event, so an icon added again by the handler stays visible.
  if (tray) tray->visible = false;
  if (trayEvents) trayEvents->OnTaskbarCreated();
}

}  // namespace lumo::fake

// A deterministic window system for native tests: windows are records, the
// message queue is a list, timers fire when the test advances the clock, and
// text measures a fixed width per character.
#pragma once

#include <deque>
#include <map>
#include <memory>

#include "fake/FakeClock.h"
#include "ui/WindowSystem.h"

namespace lumo::fake {

class FakeWindowSystem;

class FakeWindow : public ui::NativeWindow {
 public:
  FakeWindow(FakeWindowSystem& sys, ui::WindowHandle handle, const ui::WindowParams& params,
             ui::WindowListener& listener);
  ~FakeWindow() override;
  ui::WindowHandle Handle() const override { return handle_; }
  void SetBounds(ui::Rect screen) override { bounds = screen; }
  ui::Rect Bounds() const override { return bounds; }
  void SetClientSize(ui::Size size) override {
    bounds.right = bounds.left + size.width;
    bounds.bottom = bounds.top + size.height;
  }
  ui::Size ClientSize() const override { return {bounds.Width(), bounds.Height()}; }
  void Show() override { visible = true; }
  bool Visible() const override { return visible; }
  void Invalidate() override { ++invalidations; }
  void BringToFront() override { zOrder.push_back("front"); }
  void SetTopMost(bool on) override { zOrder.push_back(on ? "topmost" : "notopmost"); }
  void SetCapture(bool on) override { captured = on; }
  intptr_t DefaultProc(const ui::Message& msg) override {
    defaultProcessed.push_back(msg.msg);
    return 0;
  }

  ui::WindowParams params;
  ui::WindowListener& listener;
  ui::Rect bounds;
  bool visible = false;
  bool captured = false;
  int invalidations = 0;
  std::vector<std::string> zOrder;
  std::vector<uint32_t> defaultProcessed;

 private:
  FakeWindowSystem& sys_;
  ui::WindowHandle handle_;
};

class FakeText : public ui::TextRenderer {
 public:
  // Every code point is `height / 2` pixels wide (at least 1).
  ui::Size Measure(const ui::Font& font, std::string_view text) override;
  void Draw(gfx::Bitmap& target, ui::Rect box, const ui::Font& font, std::string_view text,
            ui::Alignment align, bool endEllipsis) override;
  struct Drawn {
    ui::Rect box;
    std::string text;  // what would show, with "..." when cut
    ui::Alignment align;
    ui::Font font;
  };
  std::vector<Drawn> drawn;
};

// The shell's side of the tray icon: whether it shows, and every call made.
class FakeTray : public ui::TrayIconHost {
 public:
  bool Add(const std::string& h) override;
  void Modify(const std::string& h) override;
  void Remove() override;

  std::string hint;
  bool visible = false;            // the shell shows the icon
  bool refuseAdd = false;          // the shell refuses to add it
  std::vector<std::string> calls;  // "add", "modify", "remove", in order
};

class FakeWindowSystem : public ui::WindowSystem {
 public:
  // Timers on a clock of its own, or on the platform's one clock.
  FakeWindowSystem();
  explicit FakeWindowSystem(FakeClock& clock);

  ui::WindowHandle CreateAppWindow(const std::string& title, ui::WindowListener& listener) override;
  void SetAppTitle(const std::string& title) override { appTitle = title; }
  std::unique_ptr<ui::NativeWindow> CreateFormWindow(const ui::WindowParams& params,
                                                     ui::WindowListener& listener) override;
  void SetTimer(uint32_t id, uint32_t intervalMs, std::function<void()> tick) override;
  void KillTimer(uint32_t id) override { timers.erase(id); }
  bool Post(ui::WindowHandle w, uint32_t msg, uintptr_t wp, intptr_t lp) override;
  intptr_t Send(ui::WindowHandle w, uint32_t msg, uintptr_t wp, intptr_t lp) override;
  void Run() override;
  void ProcessMessages() override;
  void Quit() override { quit = true; }
  void SetCursor(int c) override { cursor = c; }
  std::vector<ui::MonitorInfo> EnumerateMonitors() override {
    ++monitorEnumerations;
    return monitors;
  }
  ui::TextRenderer& Text() override { return text; }
  std::unique_ptr<ui::TrayIconHost> CreateTrayIcon(ui::TrayIconEvents& events) override;
  // A message box is a record while it is up: it starts at `boxStart`, the
  // posted messages are delivered meanwhile (as the box's own loop does), it
  // can be found by its caption and moved, and it answers with the next of
  // boxAnswers (IDOK when none is queued). Once the posted messages are
  // delivered, `whileBoxUp` (when set) runs with the box up, as whatever the
  // system sends meanwhile; what it posts is delivered before the box answers.
  // `boxes` keeps every box shown, with the rectangle it had when it was
  // answered.
  int ShowMessageBox(ui::WindowHandle owner, const std::string& text, const std::string& caption,
                     uint32_t flags) override;
  ui::WindowHandle FindDialog(const std::string& caption) override;
  ui::Rect WindowRect(ui::WindowHandle window) override;
  void MoveWindowTo(ui::WindowHandle window, ui::Point topLeft) override;
  ui::Size PrimaryScreenSize() override { return primaryScreen; }

  // Test controls.
  // Advances the clock, firing every due timer in order, and delivers posted
  // messages after each tick (as a running loop would).
  void Advance(uint32_t ms);
  // A left click on the tray icon.
  void ClickTray();
  // The shell restarted: its new taskbar broadcasts that it was created, and
  // its notification area starts empty.
  void BroadcastTaskbarCreated();
  FakeWindow* WindowByClass(const std::string& className);
  ui::WindowListener* ListenerOf(ui::WindowHandle h);

  struct TimerRec {
    uint32_t interval;
    uint64_t due;  // on the clock's ticks
    std::function<void()> tick;
  };
  std::map<uint32_t, TimerRec> timers;
  struct Posted {
    ui::WindowHandle window;
    uint32_t msg;
    uintptr_t wParam;
    intptr_t lParam;
  };
  std::deque<Posted> queue;
  std::vector<Posted> posted;  // every message ever posted, in order
  std::map<ui::WindowHandle, FakeWindow*> windows;
  ui::WindowListener* appListener = nullptr;
  std::string appTitle;
  std::vector<ui::MonitorInfo> monitors{{true, {0, 0, 1920, 1080}}};
  int monitorEnumerations = 0;
  int cursor = 0;
  bool quit = false;
  bool running = false;
  FakeText text;
  FakeTray* tray = nullptr;
  ui::TrayIconEvents* trayEvents = nullptr;
  ui::WindowHandle nextHandle = 0x1000;
  struct Box {
    ui::WindowHandle handle, owner;
    std::string text, caption;
    uint32_t flags;
    ui::Rect rect;
    int answer;
  };
  std::vector<Box> boxes;       // every box shown, oldest first
  std::vector<Box*> openBoxes;  // the boxes up now, innermost last
  std::deque<int> boxAnswers;
  std::function<void(Box&)> whileBoxUp;
  ui::Rect boxStart = ui::Rect::FromSize(810, 465, 300, 150);
  ui::Size primaryScreen{1920, 1080};

 private:
  std::unique_ptr<FakeClock> ownClock_;
  FakeClock& clock_;
};

}  // namespace lumo::fake

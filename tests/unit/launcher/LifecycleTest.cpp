/*
 * Drives the launcher form through its whole life on the fake platform: start-up, the
 * single-instance mutex, refused and granted closing, display changes and the tray icon. Each test
 * prepares the fakes first, because FormCreate already takes the mutex, writes the log and adds
 * the tray icon. Window messages then go in through the fake window system, and results are read
 * from the form's fields, the fakes' records and the log. The closing tests hinge on FCloseFlag: a
 * close request takes effect once it is set.
 */
#include "FormFixture.h"
#include "launcher/MaskSecrets.h"

namespace lumo {
namespace {

class LifecycleTest : public testing::FormFixture {
 protected:
  // Whether a logged message holds `text`.
  bool Logged(const std::string& text) {
    // The log is read anew on each call, so lines written since the last check are seen.
    for (const std::string& m : Messages())
      if (m.find(text) != std::string::npos) return true;
    return false;
  }
  // Delivers the message at once and hands back the window's answer, with both message parameters
  // zero.
  intptr_t Send(ui::WindowHandle w, uint32_t msg) { return platform.windows.Send(w, msg, 0, 0); }
  intptr_t Send(TfmLUMOMain& f, uint32_t msg) { return Send(f.Handle(), msg); }
};

TEST_F(LifecycleTest, FirstStartRunsTheSequenceAndHoldsTheMutex) {
  auto form = Start();
  EXPECT_EQ(platform.windows.appTitle, "LUMO Zone");
  // A new log: one line holding a space, then time-stamped lines.
  EXPECT_EQ(platform.files.Contents(kLog).substr(0, 23), " \r\n2019-09-11 14:03:07 ");
  // The whole list is compared, so an added, missing or reordered log line fails the test.
  EXPECT_EQ(
      Messages(),
      (std::vector<std::string>{
          "DoAdjustWindowPosition Taskbar 정보 읽기 완료. Taskbar left=0, Top=1040, Width=1920",
          "DoAdjustWindowPosition Primary Monitor 탐색완료. 화면위치 (1500,734)", "프로그램 시작",
          // The zone sign-in, with no zone API to answer.
          "1차 인증 대상 URL:" + MaskSecrets(ZoneCheckUrl()), "서버인증 오류. HTTP ERROR CODE:0",
          "서버인증 오류. HTTP ERROR TEXT:", "서버인증 오류. HTTP ERROR MESSAGE:",
          "서버인증 오류. Exception:The server name or address could not be resolved",
          "-------------------------------------------------",
          "루모존 비 가맹점으로 인식되었습니다.",
          // Both banner feeds, with no host to answer either.
          "배너다운로드 오류. 1번째 시도 :The server name or address could not be resolved",
          "홍보배너목록 요청 오류. 1번째 시도 :The server name or address could not be resolved",
          "홍보배너목록 요청 오류. HTTP ERROR CODE:0", "홍보배너목록 요청 오류. HTTP ERROR TEXT:",
          "홍보배너목록 요청 오류. HTTP ERROR MESSAGE:"}));
  // The form still holds the name after start-up; a second copy detects the first by it.
  EXPECT_TRUE(platform.mutexes.held.count("LumOLauncher_2017_M"));
  EXPECT_FALSE(form->FCloseFlag);
  EXPECT_EQ(form->lbVersion.Caption(), "Ver.");  // the fake executable has no version
  EXPECT_EQ(form->tmRetry.Interval(), 10000u);
  EXPECT_TRUE(form->tmRetry.Enabled());  // neither the sign-in nor the banners came
  EXPECT_EQ(form->tmRolling.Interval(), 3000u);
  EXPECT_FALSE(form->tmRolling.Enabled());
  EXPECT_EQ(form->tmCheckVersion.Interval(), 500u);
  EXPECT_EQ(platform.windows.tray->hint, "lumo zone");
  EXPECT_TRUE(platform.windows.tray->visible);

  // The twelve entries, character for character.
  const std::vector<std::string> table = {
      "help1=0,0,153,57",       "home1=   350,57, 70,50",     "vod1=    350,107,70,50",
      "tv1=     350,156,70,50", "movie1=  350,206,70,50",     "comic1=  350,255,70,50",
      "banner1=0,57, 350,196",  "banner2=0,253,350,53",       "left1=   0,109,40,90",
      "right1=310,109,40,90",   "agencyName=170,10, 239, 10", "version=   170,29, 239, 10"};
  EXPECT_EQ(form->FCoordinate, table);
}

TEST_F(LifecycleTest, NoTaskbarButtonAndOwnedByTheHiddenWindow) {
  auto form = Start();
  fake::FakeWindow* w = platform.windows.WindowByClass("TfmLUMOMain");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->params.caption, "fmLUMOMain");
  // Windows gives an owned window no taskbar button unless this style forces one, so both the
  // cleared bit and the owner below are needed.
  EXPECT_EQ(w->params.exStyle & 0x00040000u, 0u);  // WS_EX_APPWINDOW
  EXPECT_EQ(w->params.owner, app.Handle());
}

TEST_F(LifecycleTest, SecondCopyLogsRunsOnAndEndsWhenTheLoopRuns) {
  // Taken before Start, so the form's own creation finds the name already in use.
  platform.mutexes.held.insert("LumOLauncher_2017_M");
  auto form = Start();
  EXPECT_TRUE(form->FCloseFlag);
  EXPECT_TRUE(Logged("프로그램 중복 실행 감지로 종료합니다."));
  EXPECT_FALSE(Logged("프로그램 시작"));
  // The close is posted rather than carried out, so FormCreate finishes first and the form closes
  // only when Run takes the message from the queue.
  ASSERT_EQ(platform.windows.queue.size(), 1u);
  EXPECT_EQ(platform.windows.queue.front().msg, ui::WM_CLOSE_);
  EXPECT_FALSE(form->Closed());  // start-up is not cut short
  app.Run();
  EXPECT_TRUE(form->Closed());
  EXPECT_TRUE(app.Terminated());
}

TEST_F(LifecycleTest, OfTwoLaunchersStartedTogetherExactlyOneRuns) {
  // Two programs of one logon session, sharing its named mutexes.
  struct Program : fake::FakePlatform {
    // Only the mutex names are shared; windows, files and clock stay separate for each program.
    // The session is held by reference and must outlive both programs, hence its declaration
    // before them.
    explicit Program(fake::FakeMutexes& session) : names(session) {}
    sys::Mutexes& Mutex() override { return names; }
    fake::FakeMutexes& names;
  };
  fake::FakeMutexes session;
  Program a(session), b(session);
  ui::Application appA(a.windows), appB(b.windows);
  TfmLUMOMain formA(appA, a), formB(appB, b);
  formA.FormCreate();
  formB.FormCreate();
  EXPECT_FALSE(formA.FCloseFlag);
  EXPECT_TRUE(formB.FCloseFlag);
  // One creation each decides; nothing looks the name up before.
  EXPECT_EQ(session.creations, 2);
  EXPECT_EQ(session.held, std::set<std::string>{"LumOLauncher_2017_M"});
}

TEST_F(LifecycleTest, AMutexThatCannotBeCreatedIsIgnored) {
  // Without a mutex the launcher can't tell whether another copy runs, and it starts as if it were
  // alone.
  platform.mutexes.failCreate = true;
  auto form = Start();
  EXPECT_FALSE(form->FCloseFlag);
  EXPECT_TRUE(Logged("프로그램 시작"));
}

TEST_F(LifecycleTest, CloseRequestsAreRefusedUntilTheSessionEnds) {
  auto form = Start();
  // Start-up leaves this timer off, so it is switched on by hand to make the check that closing
  // stops it meaningful.
  form->tmRolling.SetEnabled(true);
  Send(*form, ui::WM_CLOSE_);
  Send(app.Handle(), ui::WM_CLOSE_);  // taskkill asks every top-level window
  form->Close();
  EXPECT_FALSE(form->Closed());
  EXPECT_FALSE(app.Terminated());

  // Answering 1 lets Windows end the session. The query alone already sets the flag and closes the
  // form, with no further message sent.
  EXPECT_EQ(Send(*form, ui::WM_QUERYENDSESSION_), 1);
  EXPECT_TRUE(form->FCloseFlag);
  EXPECT_TRUE(form->Closed());
  EXPECT_TRUE(app.Terminated());
  EXPECT_FALSE(form->tmRolling.Enabled());
}

TEST_F(LifecycleTest, DisplayChangeGetsDefaultProcessingRefreshesMonitorsAndLogs) {
  auto form = Start();
  int before = platform.windows.monitorEnumerations;
  // Changed before the message is sent, so the new pair can only reach app.Monitors() through the
  // one fresh enumeration counted below.
  platform.windows.monitors = {{false, {-1280, 0, 0, 720}}, {true, {0, 0, 1280, 720}}};
  Send(*form, ui::WM_DISPLAYCHANGE_);
  fake::FakeWindow* w = platform.windows.WindowByClass("TfmLUMOMain");
  EXPECT_EQ(w->defaultProcessed, std::vector<uint32_t>{ui::WM_DISPLAYCHANGE_});
  EXPECT_EQ(platform.windows.monitorEnumerations, before + 1);
  EXPECT_EQ(app.Monitors().size(), 2u);
  EXPECT_TRUE(Logged("해상도 변경 이벤트 감지"));
}

TEST_F(LifecycleTest, TrayClickRaisesThePanelOnce) {
  auto form = Start();
  fake::FakeWindow* w = platform.windows.WindowByClass("TfmLUMOMain");
  // Cleared so that only the calls made by the click are compared.
  w->zOrder.clear();
  uint64_t slept = platform.clock.slept;
  platform.windows.ClickTray();
  // Going topmost and straight back lifts the panel above other windows without pinning it there.
  EXPECT_EQ(w->zOrder, (std::vector<std::string>{"front", "topmost", "notopmost"}));
  EXPECT_EQ(platform.clock.slept - slept, 100u);
}

TEST_F(LifecycleTest, TheTrayIconComesBackWhenTheShellRestarts) {
  auto form = Start();
  fake::FakeTray& tray = *platform.windows.tray;
  EXPECT_EQ(tray.calls, std::vector<std::string>{"add"});
  platform.windows.BroadcastTaskbarCreated();
  EXPECT_TRUE(tray.visible);
  EXPECT_EQ(tray.hint, "lumo zone");
  EXPECT_EQ(tray.calls.back(), "add");
  // An icon the shell refused is asked for again at the next restart.
  tray.refuseAdd = true;
  platform.windows.BroadcastTaskbarCreated();
  EXPECT_FALSE(tray.visible);
  tray.refuseAdd = false;
  platform.windows.BroadcastTaskbarCreated();
  EXPECT_TRUE(tray.visible);
  EXPECT_EQ(tray.calls, (std::vector<std::string>{"add", "add", "add", "add"}));
}

}  // namespace
}  // namespace lumo

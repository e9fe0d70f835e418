// The install prompt and the comic notice run their own message loop: what
// the form's messages do while one is up, and a box that the session end
// closed, which is no answer.
#include <algorithm>

#include "FormFixture.h"
#include "launcher/ServicePages.h"

namespace lumo {
namespace {

using Opened = fake::FakeShell::Opened;

constexpr int kIdOk = 1, kIdYes = 6, kIdNo = 7;
const char kInstaller[] = "C:\\LUMO\\ChromeSetup.exe";
const char kNoChrome[] = "<< 크롬 미설치상태 >> 레지스터리에 크롬 설치정보가 없음.";

class MessageBoxTest : public testing::FormFixture {
 protected:
  intptr_t Send(TfmLUMOMain& form, uint32_t msg, uintptr_t wParam = 0) {
    return platform.windows.Send(form.Handle(), msg, wParam, 0);
  }
};

constexpr ui::Point kMovie{385, 231}, kComic{385, 280}, kBanner{175, 150};

// Logoff while a box is up, as the system sends it: the query, then the end.
struct SessionEndCase {
  const char* name;
  ui::Point button;
  int answer;            // what the box gives back once the session end closed it
  std::string lastLine;  // the click's last line
};

class SessionEndWhileABoxIsUp : public MessageBoxTest,
                                public ::testing::WithParamInterface<SessionEndCase> {};

TEST_P(SessionEndWhileABoxIsUp, OpensNothingAndEndsTheProgram) {
  platform.files.AddFile(kInstaller);
  auto form = Start();
  platform.windows.boxAnswers = {GetParam().answer};
  intptr_t query = -1, end = -1;
  platform.windows.whileBoxUp = [&](fake::FakeWindowSystem::Box&) {
    query = Send(*form, ui::WM_QUERYENDSESSION_);
    end = Send(*form, ui::WM_ENDSESSION_, 1);
  };
  const size_t before = Messages().size();
  Click(*form, GetParam().button);

  EXPECT_EQ(query, 1);
  EXPECT_EQ(end, 0);  // not the form's: the system's default answer
  EXPECT_EQ(platform.windows.boxes.size(), 1u);
  EXPECT_TRUE(platform.shell.opened.empty());
  EXPECT_TRUE(form->Closed());
  EXPECT_TRUE(app.Terminated());
  // The click logs nothing once its box is gone.
  const std::vector<std::string> since = MessagesSince(before);
  EXPECT_EQ(since.empty() ? "" : since.back(), GetParam().lastLine);
  form.reset();
}

INSTANTIATE_TEST_SUITE_P(Boxes, SessionEndWhileABoxIsUp,
                         ::testing::Values(SessionEndCase{"PromptYes", kMovie, kIdYes, kNoChrome},
                                           SessionEndCase{"PromptNo", kMovie, kIdNo, kNoChrome},
                                           SessionEndCase{"ComicNotice", kComic, kIdOk, ""}),
                         [](const auto& info) { return info.param.name; });

// Chrome missing, the prompt up: the timers, the display change and the
// shell's restart do what they always do; the panel takes no click (its box
// owns the input) and no second box comes; the answer counts as usual.
TEST_F(MessageBoxTest, TheFormsMessagesWhileThePromptIsUp) {
  auto form = Start();
  ASSERT_TRUE(form->tmRetry.Enabled());
  form->FSlideQueue.Add(gfx::Bitmap(350, 196, 0xFF000000u), "http://a/0");
  form->FSlideQueue.Add(gfx::Bitmap(350, 196, 0xFFFFFFFFu), "http://a/1");
  form->tmRolling.SetEnabled(true);
  platform.windows.boxAnswers = {kIdNo};
  platform.windows.whileBoxUp = [&](fake::FakeWindowSystem::Box& box) {
    EXPECT_EQ(box.caption, "크롬브라우저 설치필요");
    // Three rolling steps and the first retry tick, with its requests.
    const size_t before = Messages().size();
    platform.Advance(10000);
    EXPECT_EQ(form->FSlideQueue.Position(), 1);
    EXPECT_EQ(form->FRetyTryCnt, 1);
    const auto since = MessagesSince(before);
    EXPECT_NE(std::find(since.begin(), since.end(), "루모존 가맹점 확인 재요청 처리."),
              since.end());

    const size_t display = Messages().size();
    Send(*form, ui::WM_DISPLAYCHANGE_);
    EXPECT_EQ(MessagesSince(display).front(), "해상도 변경 이벤트 감지");
    EXPECT_GT(MessagesSince(display).size(), 1u);  // the placement's lines
    platform.windows.BroadcastTaskbarCreated();
    EXPECT_TRUE(platform.windows.tray->visible);

    // A second click on a service button, a banner click, the comic button's
    // request: nothing, and no second box.
    const size_t clicks = Messages().size();
    Click(*form, kMovie);
    Click(*form, kBanner);
    platform.windows.Post(form->Handle(), WM_SHOW_COMIC_NOTICE, 0, 0);
    platform.windows.ProcessMessages();
    EXPECT_EQ(platform.windows.openBoxes.size(), 1u);
    EXPECT_EQ(Messages().size(), clicks);
  };
  Click(*form, kMovie);

  EXPECT_EQ(platform.windows.boxes.size(), 1u);
  EXPECT_EQ(platform.shell.opened, (std::vector<Opened>{{ServicePage("/movie/index.html"), ""}}));
  EXPECT_FALSE(form->Closed());
  EXPECT_FALSE(form->MessageBoxUp());
  // With the box gone the panel takes clicks again, and the comic notice can come.
  platform.windows.whileBoxUp = nullptr;
  Click(*form, kComic);
  EXPECT_EQ(platform.windows.boxes.size(), 2u);
  EXPECT_EQ(platform.windows.boxes.back().caption, "만화 이용불가");
}

}  // namespace
}  // namespace lumo

// The fake platform's one clock: timers, tick counts, local time and file
// dates move together when a test advances time.
#include <gtest/gtest.h>

#include "fake/FakePlatform.h"
#include "ui/Form.h"

namespace lumo::fake {
namespace {

TEST(FakeClockTest, OneAdvanceMovesTimersTicksLocalTimeAndFileDates) {
  FakePlatform platform;
  ui::Application app(platform.windows);
  ui::Timer timer(app);
  std::vector<uint32_t> firedAt;  // tick counts seen by the timer
  timer.OnTimer = [&] { firedAt.push_back(platform.Time().TickCount()); };
  timer.SetInterval(1000);
  timer.SetEnabled(true);

  const uint32_t ticks = platform.Time().TickCount();
  platform.Advance(2500);
  EXPECT_EQ(firedAt, (std::vector<uint32_t>{ticks + 1000, ticks + 2000}));
  EXPECT_EQ(platform.Time().TickCount(), ticks + 2500);
  const sys::LocalTime now = platform.Time().Now();
  EXPECT_EQ(now.second, 9);  // 14:03:07.000 + 2.5 s
  EXPECT_EQ(now.millisecond, 500);

  platform.files.AddFile("C:\\LUMO\\new.txt");
  sys::FileTimes times;
  ASSERT_TRUE(platform.files.GetFileTimes("C:\\LUMO\\new.txt", times));
  EXPECT_EQ(times.creation, FakeFileTime(now));

  // A day goes by across midnight and the month's end.
  platform.clock.SetNow({2019, 9, 30, 23, 59, 59, 0});
  platform.clock.Advance(1000);
  const sys::LocalTime next = platform.Time().Now();
  EXPECT_EQ((std::vector<int>{next.year, next.month, next.day, next.hour, next.minute}),
            (std::vector<int>{2019, 10, 1, 0, 0}));
}

TEST(FakeClockTest, ASleepDelaysATimerThatFellDueToTheNextLoopPass) {
  FakePlatform platform;
  ui::Application app(platform.windows);
  ui::Timer timer(app);
  int fired = 0;
  timer.OnTimer = [&] { ++fired; };
  timer.SetInterval(100);
  timer.SetEnabled(true);
  platform.Time().Sleep(350);  // the thread blocks: nothing fires meanwhile
  EXPECT_EQ(fired, 0);
  EXPECT_EQ(platform.clock.slept, 350u);
  platform.Advance(0);  // the loop runs again: one late tick, not three
  EXPECT_EQ(fired, 1);
  platform.Advance(100);
  EXPECT_EQ(fired, 2);
}

}  // namespace
}  // namespace lumo::fake

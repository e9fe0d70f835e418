// Stepping the big banner: which pair the engine slides between, the
// direction, the position afterwards, and refusals that leave it.
#include "launcher/banners/BannerRolling.h"

#include <gtest/gtest.h>

#include "fake/FakePlatform.h"
#include "fake/FakeWindowSystem.h"

namespace lumo {
namespace {

using gfx::Bitmap;

class BannerRollingTest : public ::testing::Test {
 protected:
  // With 16 ms between frames a transition of this length takes several timer ticks, so one that
  // has just begun still reports Running().
  BannerRollingTest() { slide.SetSlidingTime(500); }

  void Fill(int n) {
    for (int i = 0; i < n; ++i)
      queue.Add(Bitmap(350, 196, 0xFF000000u + i), "link" + std::to_string(i));
  }
  // Compares addresses, not pixels, so a match proves that the engine holds the queue's own
  // bitmap. A null or foreign pointer gives -1.
  int Index(const gfx::Bitmap* picture) {
    for (int i = 0; i < queue.Count(); ++i)
      if (&queue.GetImages(i) == picture) return i;
    return -1;
  }

  fake::FakeWindowSystem windows;
  // Members are built in declaration order: app needs windows, and slide needs both app and clock.
  ui::Application app{windows};
  fake::FakeClock clock;
  TImageSlide slide{app, clock};
  TImageSlideQueue queue;
};

TEST_F(BannerRollingTest, StepsWrapAroundTheRingInBothDirections) {
  Fill(5);
  // Four moves from position 0 reach 4, the last of five, so the first forward step has to wrap.
  for (int i = 0; i < 4; ++i) queue.MoveNext();
  struct Step {
    BannerStep step;
    int from, to, after;
    TSlideMode mode;
  };
  // Each row starts where the one before ended: 4, 0, 4, 3, 4. No timer is advanced in between, so
  // from the second row on a step arrives while the previous transition is still running.
  const Step steps[] = {{BannerStep::kForward, 4, 0, 0, smToLeft},
                        {BannerStep::kBack, 0, 4, 4, smToRight},
                        {BannerStep::kBack, 4, 3, 3, smToRight},
                        {BannerStep::kForward, 3, 4, 4, smToLeft}};
  for (const Step& s : steps) {
    StepBanner(slide, queue, s.step);
    EXPECT_EQ(Index(slide.CurrentPicture()), s.from);
    EXPECT_EQ(Index(slide.NextPicture()), s.to);
    EXPECT_EQ(slide.SlideMode(), s.mode);
    EXPECT_TRUE(slide.Running());
    EXPECT_EQ(queue.Position(), s.after);
  }
  // The link of the incoming picture while its transition runs.
  EXPECT_EQ(queue.GetCurrentURL(), "link4");
}

TEST_F(BannerRollingTest, OnePictureSlidesOntoItself) {
  Fill(1);
  StepBanner(slide, queue, BannerStep::kForward);
  EXPECT_EQ(Index(slide.CurrentPicture()), 0);
  EXPECT_EQ(Index(slide.NextPicture()), 0);
  EXPECT_TRUE(slide.Running());
  EXPECT_EQ(queue.Position(), 0);
}

TEST_F(BannerRollingTest, EmptyQueueOrRefusedPairLeavesEverything) {
  StepBanner(slide, queue, BannerStep::kForward);
  EXPECT_FALSE(slide.Running());

  queue.Add(Bitmap(350, 196), "a");
  queue.Add(Bitmap(100, 50), "b");  // a size the engine refuses to pair
  // With two pictures both directions pair picture 0 with picture 1, so each call meets the size
  // mismatch.
  StepBanner(slide, queue, BannerStep::kForward);
  StepBanner(slide, queue, BannerStep::kBack);
  EXPECT_FALSE(slide.Running());
  EXPECT_EQ(queue.Position(), 0);
}

}  // namespace
}  // namespace lumo

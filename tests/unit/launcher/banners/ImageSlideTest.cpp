// The transition engine, frame by frame, on the fake window system's timers.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake/FakeClock.h"
#include "fake/FakeWindowSystem.h"
#include "gfx/Canvas.h"
#include "launcher/banners/Graphics.ImageSlide.h"

namespace lumo {
namespace {

using gfx::Argb;
using gfx::Bitmap;

// The banner's size, and the launcher's SlidingTime at the default 30 FPS:
// a 16 ms interval.
constexpr int kW = 350, kH = 196;
constexpr uint32_t kTerm = 16;

// Every pixel tells which picture and which place it comes from, and no pixel
// of one picture equals any pixel of another.
Bitmap Numbered(int id, int w = kW, int h = kH) {
  Bitmap b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      b.At(x, y) = Argb(255, uint8_t(id * 2 + (x >> 8)), uint8_t(x), uint8_t(y));
  return b;
}

Bitmap Uniform(uint8_t r, uint8_t g, uint8_t b) { return Bitmap(kW, kH, Argb(255, r, g, b)); }

// The two pictures side by side (or one above the other): what a moving mode
// shows a window of.
Bitmap Strip(const Bitmap& first, const Bitmap& second, bool vertical) {
  Bitmap s(vertical ? first.Width() : 2 * first.Width(),
           vertical ? 2 * first.Height() : first.Height());
  gfx::DrawBlended(s, first, 0, 0);
  gfx::DrawBlended(s, second, vertical ? 0 : first.Width(), vertical ? first.Height() : 0);
  return s;
}

Bitmap Window(const Bitmap& strip, int offset, bool vertical) {
  return gfx::Crop(strip, {vertical ? 0 : offset, vertical ? offset : 0, kW, kH});
}

class ImageSlideTest : public ::testing::Test {
 protected:
  void SetUp() override {
    slide.SetSlidingTime(500);
    slide.SetCurrentPicture(&current);
    slide.SetNextPicture(&next);
    slide.OnSlide = [this](TImageSlide&, const Bitmap& frame) {
      frames.push_back(frame);
      if (onFrame) onFrame(frames.size());
    };
    slide.OnFinish = [this](TImageSlide&) { finishedAfter.push_back(frames.size()); };
  }

  void RunToEnd() {
    for (int i = 0; i < 1000 && slide.Running(); ++i) windows.Advance(kTerm);
    ASSERT_FALSE(slide.Running());
  }

  // Runs a whole transition of `mode` on the current pair.
  void Run(TSlideMode mode) {
    slide.SetSlideMode(mode);
    slide.Execute();
    RunToEnd();
  }

  // Runs `mode` on the current pair and checks the whole frame sequence.
  void ExpectFrames(TSlideMode mode, const std::vector<Bitmap>& expected) {
    Run(mode);
    ASSERT_EQ(frames.size(), expected.size());
    for (size_t i = 0; i < frames.size(); ++i)
      EXPECT_TRUE(frames[i] == expected[i]) << "frame " << i + 1;
    EXPECT_EQ(finishedAfter, std::vector<size_t>{expected.size()});
  }

  fake::FakeWindowSystem windows;
  ui::Application app{windows};
  fake::FakeClock clock;
  TImageSlide slide{app, clock};
  Bitmap current = Numbered(1), next = Numbered(2);
  std::vector<Bitmap> frames;
  std::vector<size_t> finishedAfter;  // number of frames seen at each OnFinish
  std::function<void(size_t frame)> onFrame;
};

TEST_F(ImageSlideTest, MovingModesShowTheWindowsOfTheLaunchersCase) {
  struct Case {
    TSlideMode mode;
    bool vertical;
    bool currentFirst;  // the current picture on the left or on top of the strip
    std::vector<int> offsets;
  };
  const Case cases[] = {
      {smToLeft, false, true, {0, 43, 86, 129, 172, 215, 258, 301, 350}},
      {smToRight, false, false, {307, 264, 221, 178, 135, 92, 49, 6, 0}},
      {smToTop, true, true, {0, 24, 48, 72, 96, 120, 144, 168, 196}},
      {smToBottom, true, false, {196, 172, 148, 124, 100, 76, 52, 28, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    frames.clear();
    finishedAfter.clear();
    Bitmap strip =
        c.currentFirst ? Strip(current, next, c.vertical) : Strip(next, current, c.vertical);
    std::vector<Bitmap> expected;
    for (int offset : c.offsets) expected.push_back(Window(strip, offset, c.vertical));
    ExpectFrames(c.mode, expected);
  }
}

TEST_F(ImageSlideTest, FirstFrameComesOneIntervalAfterExecute) {
  slide.Execute();
  windows.Advance(kTerm - 1);
  EXPECT_TRUE(frames.empty());
  windows.Advance(1);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_TRUE(frames[0] == current);
}

TEST_F(ImageSlideTest, FadeBlendsEachChannelInIntegersAndPausesTenMsAFrame) {
  // One channel: current 200, next 100 gives 197 at rate 97 and 101 at rate 1.
  current = Uniform(200, 10, 255);
  next = Uniform(100, 250, 0);
  Run(smFade);
  ASSERT_EQ(frames.size(), 34u);
  EXPECT_TRUE(frames[0] == current);
  EXPECT_EQ(frames[1].At(17, 30), Argb(255, 197, 17, 247));
  EXPECT_EQ(frames[33].At(349, 195), Argb(255, 101, 247, 2));
  EXPECT_EQ(finishedAfter, std::vector<size_t>{34});
  EXPECT_EQ(clock.slept, 340u);
}

TEST_F(ImageSlideTest, FadeFramesFollowTheRateOverEveryPixel) {
  current = Numbered(1, 37, 11);
  next = Numbered(5, 37, 11);
  Run(smFade);
  ASSERT_EQ(frames.size(), 34u);
  for (size_t k = 0; k < frames.size(); ++k) {
    const uint32_t r = 100 - 3 * static_cast<uint32_t>(k);
    for (int y = 0; y < 11; ++y)
      for (int x = 0; x < 37; ++x) {
        auto mix = [&](uint8_t c, uint8_t n) { return uint8_t((r * c + (100 - r) * n) / 100); };
        uint32_t c = current.At(x, y), n = next.At(x, y);
        ASSERT_EQ(frames[k].At(x, y),
                  Argb(255, mix(gfx::RedOf(c), gfx::RedOf(n)),
                       mix(gfx::GreenOf(c), gfx::GreenOf(n)), mix(gfx::BlueOf(c), gfx::BlueOf(n))))
            << "frame " << k + 1 << " at " << x << "," << y;
      }
  }
}

TEST_F(ImageSlideTest, TransparentPartsOfAPictureShowOnOpaqueWhite) {
  current = Uniform(0, 0, 0);
  current.At(5, 5) = 0;  // fully transparent
  next = Uniform(10, 20, 30);
  next.At(5, 5) = Argb(0, 10, 20, 30);
  for (TSlideMode mode : {smToLeft, smFade, smBlind}) {
    SCOPED_TRACE(mode);
    frames.clear();
    Run(mode);
    EXPECT_EQ(frames.front().At(5, 5), 0xFFFFFFFFu);
    for (const Bitmap& frame : frames)
      for (uint32_t p : frame.Pixels()) ASSERT_EQ(gfx::AlphaOf(p), 255);
  }
}

TEST_F(ImageSlideTest, BlindWipesTwelveRowStripsDownInSeventeenFrames) {
  std::vector<Bitmap> expected;
  for (int k = 1; k <= 16; ++k) {
    Bitmap f = current;
    for (int y = 0; y < 12 * k; ++y) std::copy(next.Row(y), next.Row(y) + kW, f.Row(y));
    expected.push_back(f);
  }
  expected.push_back(next);
  ExpectFrames(smBlind, expected);
}

// Which of the hundred tiles of `frame` show the next picture; a tile that
// shows neither picture whole fails.
std::vector<bool> TilesShown(const Bitmap& frame, const Bitmap& current, const Bitmap& next,
                             int tileW, int tileH) {
  std::vector<bool> shown(100);
  for (int t = 0; t < 100; ++t) {
    gfx::Area a{tileW * (t % 10), tileH * (t / 10), tileW, tileH};
    Bitmap tile = gfx::Crop(frame, a);
    shown[t] = tile == gfx::Crop(next, a);
    EXPECT_TRUE(shown[t] || tile == gfx::Crop(current, a)) << "tile " << t;
  }
  return shown;
}

TEST_F(ImageSlideTest, MosaicRevealsNineNewTilesAFrameAndTheRestOnlyWithTheTenth) {
  // 355 x 196: tiles of 35 x 19, so the rightmost 5 columns and the bottom 6
  // rows lie outside every tile.
  current = Numbered(1, 355, kH);
  next = Numbered(2, 355, kH);
  Run(smMosaic);
  ASSERT_EQ(frames.size(), 10u);
  EXPECT_EQ(finishedAfter, std::vector<size_t>{10});
  std::vector<bool> before(100);
  for (size_t k = 0; k < 9; ++k) {
    SCOPED_TRACE(k + 1);
    std::vector<bool> shown = TilesShown(frames[k], current, next, 35, 19);
    int count = 0;
    for (int t = 0; t < 100; ++t) {
      count += shown[t];
      EXPECT_TRUE(shown[t] || !before[t]) << "tile " << t << " went back";
    }
    EXPECT_EQ(count, 9 * static_cast<int>(k + 1));
    EXPECT_FALSE(shown[99]);
    // Outside the grid: still the current picture.
    EXPECT_TRUE(gfx::Crop(frames[k], {350, 0, 5, kH}) == gfx::Crop(current, {350, 0, 5, kH}));
    EXPECT_TRUE(gfx::Crop(frames[k], {0, 190, 355, 6}) == gfx::Crop(current, {0, 190, 355, 6}));
    before = shown;
  }
  EXPECT_TRUE(frames[9] == next);
}

TEST_F(ImageSlideTest, ExecuteRefusesBeforeChangingAnythingAndTheRunningTransitionGoesOn) {
  Bitmap empty, shorter = Numbered(3, kW, kH - 1), tiny = Numbered(3, 4, 4),
                tinyToo = Numbered(4, 4, 4);
  struct Case {
    const char* message;
    std::function<void()> apply;
  };
  const Case cases[] = {
      {"TImageSlide CurrentImage not assigned", [&] { slide.SetCurrentPicture(&empty); }},
      {"TImageSlide CurrentImage not assigned", [&] { slide.SetCurrentPicture(nullptr); }},
      {"TImageSlide NextImage not assigned", [&] { slide.SetNextPicture(&empty); }},
      {"TImageSlide Image Size is not same", [&] { slide.SetNextPicture(&shorter); }},
      {"TImageSlide FPS is not above 0", [&] { slide.SetFPS(0); }},
      {"TImageSlide FPS is not above 0", [&] { slide.SetFPS(-30); }},
      {"TImageSlide SlidingTime is below FPS", [&] { slide.SetSlidingTime(29); }},
      {"TImageSlide SlidingTime is below FPS", [&] { slide.SetSlidingTime(-500); }},
      // 4 + 4 columns cannot be cut into 10 steps of at least one pixel.
      {"TImageSlide Image Size is below SlidingTime div FPS",
       [&] {
         slide.SetSlidingTime(300);
         slide.SetCurrentPicture(&tiny);
         slide.SetNextPicture(&tinyToo);
       }},
  };
  const std::vector<int> offsets{0, 43, 86, 129, 172, 215, 258, 301, 350};
  Bitmap strip = Strip(current, next, false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    frames.clear();
    finishedAfter.clear();
    slide.SetSlidingTime(500);
    slide.SetFPS(30);
    slide.SetCurrentPicture(&current);
    slide.SetNextPicture(&next);
    slide.Execute();
    windows.Advance(3 * kTerm);
    c.apply();
    try {
      slide.Execute();
      ADD_FAILURE() << "not refused";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    RunToEnd();
    ASSERT_EQ(frames.size(), offsets.size());
    for (size_t i = 0; i < frames.size(); ++i)
      EXPECT_TRUE(frames[i] == Window(strip, offsets[i], false)) << "frame " << i + 1;
    EXPECT_EQ(finishedAfter, std::vector<size_t>{offsets.size()});
  }
}

TEST_F(ImageSlideTest, RefusalOnAnIdleEngineLeavesTheTimerOff) {
  TImageSlide fresh{app, clock};  // its two empty pictures
  EXPECT_THROW(fresh.Execute(), std::runtime_error);
  slide.SetSlideMode(smBlind);  // 196 rows cannot be cut into 200 strips
  slide.SetSlidingTime(6000);
  EXPECT_THROW(slide.Execute(), std::runtime_error);
  EXPECT_TRUE(windows.timers.empty());
  windows.Advance(1000);
  EXPECT_TRUE(frames.empty());
}

TEST_F(ImageSlideTest, ExecuteDuringARunningTransitionStartsOverWithOneFinish) {
  slide.Execute();
  windows.Advance(4 * kTerm);
  slide.Execute();
  RunToEnd();
  ASSERT_EQ(frames.size(), 4u + 9u);
  EXPECT_TRUE(frames[4] == current);
  EXPECT_TRUE(frames[12] == next);
  EXPECT_EQ(finishedAfter, std::vector<size_t>{13});
}

TEST_F(ImageSlideTest, RestartFromInsideOnSlideGoesOnCleanly) {
  // Restarting on the last frame of the first transition drops that
  // transition's OnFinish as well.
  for (size_t restartAt : {3u, 9u}) {
    SCOPED_TRACE(restartAt);
    frames.clear();
    finishedAfter.clear();
    slide.SetCurrentPicture(&current);
    slide.SetNextPicture(&next);
    Bitmap third = Numbered(3);
    onFrame = [&](size_t n) {
      if (n != restartAt) return;
      slide.SetCurrentPicture(&next);
      slide.SetNextPicture(&third);
      slide.Execute();
    };
    slide.Execute();
    RunToEnd();
    onFrame = nullptr;
    ASSERT_EQ(frames.size(), restartAt + 9);
    EXPECT_TRUE(frames[restartAt] == next);
    EXPECT_TRUE(frames.back() == third);
    EXPECT_EQ(finishedAfter, std::vector<size_t>{restartAt + 9});
  }
}

TEST_F(ImageSlideTest, ATickRunInsideOnSlideFinishesOnce) {
  // The frame sink pumps messages; the last frame's tick may run inside the
  // previous frame's handler.
  onFrame = [&](size_t n) {
    if (n == 8) windows.Advance(kTerm);
  };
  slide.Execute();
  RunToEnd();
  ASSERT_EQ(frames.size(), 9u);
  EXPECT_TRUE(frames[8] == next);
  EXPECT_EQ(finishedAfter, std::vector<size_t>{9});
}

TEST_F(ImageSlideTest, ModeChangedWhileATransitionRunsStillEnds) {
  // The mode is read at every tick, so a step may run on what another mode
  // prepared: it must stay inside the work bitmaps and come to an end.
  const TSlideMode modes[] = {smToLeft, smToRight, smToTop, smToBottom, smFade, smBlind, smMosaic};
  for (TSlideMode prepared : modes)
    for (TSlideMode switched : modes) {
      SCOPED_TRACE(std::to_string(prepared) + " -> " + std::to_string(switched));
      finishedAfter.clear();
      slide.SetSlideMode(prepared);
      slide.Execute();
      windows.Advance(kTerm);
      slide.SetSlideMode(switched);
      RunToEnd();
      EXPECT_EQ(finishedAfter.size(), 1u);
    }
}

}  // namespace
}  // namespace lumo

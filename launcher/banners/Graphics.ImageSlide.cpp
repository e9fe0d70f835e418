#include "launcher/banners/Graphics.ImageSlide.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string_view>

#include "Common/Format.h"
#include "gfx/Canvas.h"

namespace lumo {

namespace {

constexpr std::string_view kClassName = "TImageSlide";
constexpr uint32_t kOpaqueWhite = 0xFFFFFFFFu;
// Mosaic: a 10 x 10 grid; nine new tiles a frame out of the first 99, so the
// last tile only ever arrives with the full picture of the tenth frame.
constexpr int kGrid = 10;
constexpr int kTileChoices = 99;
constexpr int kTilesPerFrame = 9;
constexpr int kMosaicFrames = 10;
// Fade: the current picture's share drops by this many percent a frame, and
// each frame pauses the GUI thread this long.
constexpr int32_t kFadeStep = 3;
constexpr uint32_t kFadePauseMs = 10;

[[noreturn]] void Refuse(std::string_view what) {
  throw std::runtime_error(Format("%s %s", kClassName, what).value());
}

// Plain pixel copy of `area` of `src` to (x, y) of `dst`, clipped to both.
void CopyArea(gfx::Bitmap& dst, int x, int y, const gfx::Bitmap& src, ui::Rect area) {
  if (area.left < 0) x -= area.left, area.left = 0;
  if (area.top < 0) y -= area.top, area.top = 0;
  if (x < 0) area.left -= x, x = 0;
  if (y < 0) area.top -= y, y = 0;
  area.right = std::min({area.right, src.Width(), area.left + dst.Width() - x});
  area.bottom = std::min({area.bottom, src.Height(), area.top + dst.Height() - y});
  if (area.left >= area.right || area.top >= area.bottom) return;
  const size_t bytes = static_cast<size_t>(area.right - area.left) * sizeof(uint32_t);
  if (x == 0 && area.left == 0 && area.right == src.Width() && src.Width() == dst.Width()) {
    // Whole rows on both sides: one block.
    std::memcpy(dst.Row(y), src.Row(area.top), bytes * static_cast<size_t>(area.bottom - area.top));
    return;
  }
  for (int sy = area.top; sy < area.bottom; ++sy)
    std::memcpy(dst.Row(y + sy - area.top) + x, src.Row(sy) + area.left, bytes);
}

// One row of the fade: r + q = 100, so every sum fits 16 bits (at most 25500).
void BlendRow(const uint8_t* __restrict current, const uint8_t* __restrict next,
              uint8_t* __restrict frame, size_t bytes, uint16_t r, uint16_t q) {
  for (size_t i = 0; i < bytes; ++i)
    frame[i] = static_cast<uint8_t>(static_cast<uint16_t>(r * current[i] + q * next[i]) / 100);
}

ui::Rect Whole(const gfx::Bitmap& b) { return {0, 0, b.Width(), b.Height()}; }

// One generator for the whole process, seeded once, on first use (which comes
// from Execute, so no frame pays for it).
std::mt19937& MosaicGenerator() {
  static std::mt19937 generator{std::random_device{}()};
  return generator;
}

}  // namespace

TImageSlide::TImageSlide(ui::Application& app, sys::Clock& clock)
    : FNextPicture(&FEmptyNext), FCurrentPicture(&FEmptyCurrent), FTimer(app), FClock(clock) {
  FTimer.OnTimer = [this] { SlideTimerTick(); };
}

TImageSlide::~TImageSlide() = default;

void TImageSlide::Execute() {
  if (!FCurrentPicture || FCurrentPicture->Empty()) Refuse("CurrentImage not assigned");
  if (!FNextPicture || FNextPicture->Empty()) Refuse("NextImage not assigned");
  if (FCurrentPicture->Width() != FNextPicture->Width() ||
      FCurrentPicture->Height() != FNextPicture->Height())
    Refuse("Image Size is not same");
  CheckSettings();

  PrepareSlide();
  ++FGeneration;
  FTimer.SetEnabled(false);  // a running transition is dropped here
  FTimer.SetInterval(static_cast<uint32_t>(FTerm));
  FTimer.SetEnabled(true);
}

// SlidingTime div FPS is the timer interval and the number of steps the moving
// modes cut the picture into: each must come out at least 1, or the timer
// could not run or a step would move nothing and never reach the end.
void TImageSlide::CheckSettings() const {
  if (FFPS <= 0) Refuse("FPS is not above 0");
  const int32_t term = FSlideTime / FFPS;
  if (term < 1) Refuse("SlidingTime is below FPS");
  int32_t extent = 0;
  switch (FSlideMode) {
    case smToLeft:
    case smToRight:
      extent = FCurrentPicture->Width() + FNextPicture->Width();
      break;
    case smToTop:
    case smToBottom:
      extent = 2 * FCurrentPicture->Height();
      break;
    case smBlind:
      extent = FNextPicture->Height();
      break;
    case smFade:
    case smMosaic:
      return;
  }
  if (extent < term) Refuse("Image Size is below SlidingTime div FPS");
}

void TImageSlide::PrepareSlide() {
  FCombineBitmap = {};
  FSingleBitmap = {};
  FCurrentBitmap = {};
  FNextBitmap = {};
  FSingleBitmap = gfx::Bitmap(FNextPicture->Width(), FNextPicture->Height(), kOpaqueWhite);
  // Every mode cuts its transition into SlidingTime div FPS steps; the modes
  // that are not slides work on opaque copies of both pictures.
  FTerm = FSlideTime / FFPS;
  if (FSlideMode == smFade || FSlideMode == smBlind || FSlideMode == smMosaic) PrepareCopies();
  switch (FSlideMode) {
    case smToLeft:
    case smToRight:
      PrepareHorizontal();
      break;
    case smToTop:
    case smToBottom:
      PrepareVertical();
      break;
    case smFade:
      PrepareFade();
      break;
    case smBlind:
      PrepareBlind();
      break;
    case smMosaic:
      PrepareMosaic();
      break;
  }
}

void TImageSlide::PrepareHorizontal() {
  const gfx::Bitmap& current = *FCurrentPicture;
  const gfx::Bitmap& next = *FNextPicture;
  const int w = current.Width();
  FCombineBitmap = gfx::Bitmap(w + next.Width(), current.Height(), kOpaqueWhite);
  FSingleBitmap = gfx::Bitmap(w, current.Height(), kOpaqueWhite);
  FHorSlideWidth = FCombineBitmap.Width() / FTerm;
  if (FSlideMode == smToLeft) {
    gfx::DrawBlended(FCombineBitmap, current, 0, 0);
    gfx::DrawBlended(FCombineBitmap, next, w, 0);
    FSlidePos = {0, 0};
  } else {
    gfx::DrawBlended(FCombineBitmap, next, 0, 0);
    gfx::DrawBlended(FCombineBitmap, current, w, 0);
    FSlidePos = {w, 0};
  }
}

void TImageSlide::PrepareVertical() {
  const gfx::Bitmap& current = *FCurrentPicture;
  const gfx::Bitmap& next = *FNextPicture;
  const int h = current.Height();
  FCombineBitmap = gfx::Bitmap(current.Width(), 2 * h, kOpaqueWhite);
  FSingleBitmap = gfx::Bitmap(current.Width(), h, kOpaqueWhite);
  FHorSlideWidth = FCombineBitmap.Height() / FTerm;
  if (FSlideMode == smToTop) {
    gfx::DrawBlended(FCombineBitmap, current, 0, 0);
    gfx::DrawBlended(FCombineBitmap, next, 0, h);
    FSlidePos = {0, 0};
  } else {
    gfx::DrawBlended(FCombineBitmap, next, 0, 0);
    gfx::DrawBlended(FCombineBitmap, current, 0, h);
    FSlidePos = {0, FSingleBitmap.Height()};
  }
}

void TImageSlide::PrepareCopies() {
  FCurrentBitmap = gfx::Bitmap(FCurrentPicture->Width(), FCurrentPicture->Height(), kOpaqueWhite);
  gfx::DrawBlended(FCurrentBitmap, *FCurrentPicture, 0, 0);
  FNextBitmap = gfx::Bitmap(FNextPicture->Width(), FNextPicture->Height(), kOpaqueWhite);
  gfx::DrawBlended(FNextBitmap, *FNextPicture, 0, 0);
}

void TImageSlide::PrepareFade() {
  FRate = 100;
  FSlidePos.y = 0;
}

void TImageSlide::PrepareBlind() {
  CopyArea(FSingleBitmap, 0, 0, FCurrentBitmap, Whole(FCurrentBitmap));
  FBlindH = FNextBitmap.Height() / FTerm;
  FSlidePos.y = 0;
}

void TImageSlide::PrepareMosaic() {
  CopyArea(FSingleBitmap, 0, 0, FCurrentBitmap, Whole(FCurrentBitmap));
  FBlindW = FSingleBitmap.Width() / kGrid;
  FBlindH = FSingleBitmap.Height() / kGrid;
  FCount = 0;
  FNodup.reset();
  MosaicGenerator();
}

void TImageSlide::SlideTimerTick() {
  if (!FTimer.Enabled()) return;  // a tick that was already due when the timer stopped
  const uint64_t generation = FGeneration;
  switch (FSlideMode) {
    case smToLeft:
      StepToLeft();
      break;
    case smToRight:
      StepToRight();
      break;
    case smToTop:
      StepToTop();
      break;
    case smToBottom:
      StepToBottom();
      break;
    case smFade:
      StepFade();
      break;
    case smBlind:
      StepBlind();
      break;
    case smMosaic:
      StepMosaic();
      break;
  }
  const bool lastFrame = !FTimer.Enabled();
  if (OnSlide) OnSlide(*this, FSingleBitmap);
  // OnSlide may have restarted the engine (then this transition is gone) or
  // run further ticks (then one of them rendered the last frame and finished).
  if (OnFinish && lastFrame && generation == FGeneration && !FTimer.Enabled()) OnFinish(*this);
}

void TImageSlide::ShowCombined(ui::Rect source) {
  CopyArea(FSingleBitmap, 0, 0, FCombineBitmap, source);
}

// One frame of a moving mode: the window of the combined bitmap at `from`
// while the strip is still `moving`, else the arriving picture at `arrival`,
// which ends the transition. A step of 0 pixels can only come from a mode
// changed while another mode's transition runs; it ends at once.
void TImageSlide::SlideStep(bool moving, ui::Point from, ui::Rect arrival) {
  if (moving) {
    ShowCombined({from.x, from.y, from.x + FSingleBitmap.Width(), from.y + FSingleBitmap.Height()});
  } else {
    ShowCombined(arrival);
    Finish();
  }
}

void TImageSlide::StepToLeft() {
  const int w = FSingleBitmap.Width(), h = FSingleBitmap.Height(), s = FHorSlideWidth;
  SlideStep(s > 0 && FSlidePos.x + s < w, FSlidePos, {w, 0, 2 * w, h});
  FSlidePos.x += s;
}

void TImageSlide::StepToRight() {
  const int w = FSingleBitmap.Width(), h = FSingleBitmap.Height(), s = FHorSlideWidth;
  const int d = FSlidePos.x - s;
  SlideStep(s > 0 && d >= 1, {d, FSlidePos.y}, {0, 0, w, h});
  FSlidePos.x -= s;
}

void TImageSlide::StepToTop() {
  const int w = FSingleBitmap.Width(), h = FSingleBitmap.Height(), s = FHorSlideWidth;
  SlideStep(s > 0 && FSlidePos.y + s < h, FSlidePos, {0, h, w, 2 * h});
  FSlidePos.y += s;
}

void TImageSlide::StepToBottom() {
  const int w = FSingleBitmap.Width(), h = FSingleBitmap.Height(), s = FHorSlideWidth;
  SlideStep(s > 0 && FSlidePos.y - s >= 1, FSlidePos, {0, 0, w, h});
  FSlidePos.y -= s;
}

void TImageSlide::StepFade() {
  BlendFrame(FRate);
  FRate -= kFadeStep;
  FClock.Sleep(kFadePauseMs);
  if (FRate < 0) Finish();
}

// frame = (r * current + (100 - r) * next) div 100 for each 8-bit channel,
// on the rows of the three bitmaps directly. The alpha byte goes through the
// same sum and stays 0xFF, as the work bitmaps are opaque and the two shares
// add up to 100; so a row is one run of bytes, which the compiler turns into
// vector code (the file is built with a vectorizer cost model that takes it).
void TImageSlide::BlendFrame(int32_t rate) {
  const uint16_t r = static_cast<uint16_t>(std::clamp(rate, 0, 100));
  const uint16_t q = static_cast<uint16_t>(100 - r);
  const int w = std::min({FCurrentBitmap.Width(), FNextBitmap.Width(), FSingleBitmap.Width()});
  const int h = std::min({FCurrentBitmap.Height(), FNextBitmap.Height(), FSingleBitmap.Height()});
  const size_t rowBytes = static_cast<size_t>(std::max(w, 0)) * sizeof(uint32_t);
  for (int y = 0; y < h; ++y)
    BlendRow(reinterpret_cast<const uint8_t*>(FCurrentBitmap.Row(y)),
             reinterpret_cast<const uint8_t*>(FNextBitmap.Row(y)),
             reinterpret_cast<uint8_t*>(FSingleBitmap.Row(y)), rowBytes, r, q);
}

void TImageSlide::StepBlind() {
  const int w = FSingleBitmap.Width(), h = FSingleBitmap.Height();
  const int y = FSlidePos.y;
  if (FBlindH > 0 && y + FBlindH < h) {
    CopyArea(FSingleBitmap, 0, y, FNextBitmap, {0, y, w, y + FBlindH});
  } else {
    CopyArea(FSingleBitmap, 0, 0, FNextBitmap, Whole(FNextBitmap));
    Finish();
  }
  FSlidePos.y += FBlindH;
}

void TImageSlide::StepMosaic() {
  std::uniform_int_distribution<int> tiles(0, kTileChoices - 1);
  // Bounded by the tiles left, so that a mosaic step run on another mode's
  // transition (FNodup full from an earlier mosaic) cannot spin.
  for (int drawn = 0; drawn < kTilesPerFrame && FNodup.count() < size_t{kTileChoices};) {
    const int t = tiles(MosaicGenerator());
    if (FNodup[static_cast<size_t>(t)]) continue;
    FNodup.set(static_cast<size_t>(t));
    ++drawn;
    const int left = FBlindW * (t % kGrid), top = FBlindH * (t / kGrid);
    CopyArea(FSingleBitmap, left, top, FNextBitmap, {left, top, left + FBlindW, top + FBlindH});
  }
  if (++FCount >= kMosaicFrames) {
    Finish();
    CopyArea(FSingleBitmap, 0, 0, FNextBitmap, Whole(FNextBitmap));
  }
}

}  // namespace lumo

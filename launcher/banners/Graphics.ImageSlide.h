// TImageSlide: animates the change from one picture to another of the same
// size, one frame per tick of its own window timer.
//
// Execute checks the pair, makes every work bitmap the transition needs and
// starts the timer; it returns at once. Each tick renders one frame into the
// frame bitmap and hands it to OnSlide; the tick that renders the last frame
// switches the timer off and fires OnFinish. The engine never draws on screen.
//
// Frames are rendered into bitmaps made by Execute: a tick allocates nothing.
// The work bitmaps are opaque (every pixel's alpha is 0xFF); pictures with
// transparent parts are drawn onto opaque white.
//
// Re-entrancy: OnSlide may pump window messages, so Execute or a further tick
// can run inside it. After OnSlide returns the tick reads only the timer state
// and its own bookkeeping, so a restart from inside the handler goes on
// cleanly, and OnFinish fires once per transition, from the tick that
// rendered its last frame.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>

#include "gfx/Bitmap.h"
#include "sys/Env.h"
#include "ui/Form.h"
#include "ui/Geometry.h"

namespace lumo {

enum TSlideMode : int {
  smToLeft = 0,
  smToRight = 1,
  smToTop = 2,
  smToBottom = 3,
  smFade = 4,
  smBlind = 5,
  smMosaic = 6,
};

class TImageSlide;

// The frame event. The bitmap stays the engine's: it is valid for the call
// and drawn over by the next frame, so a handler that keeps a frame copies it.
using TOnSlide = std::function<void(TImageSlide& Sender, const gfx::Bitmap& Bitmap)>;
using TSlideNotify = std::function<void(TImageSlide& Sender)>;

class TImageSlide {
 public:
  // Mode smToLeft, FPS 30, SlidingTime 1000, two empty pictures, the frame
  // timer off; no work bitmaps yet. `app` runs the timer; `clock` is what the
  // fade's pause per frame sleeps on.
  TImageSlide(ui::Application& app, sys::Clock& clock);
  ~TImageSlide();
  TImageSlide(const TImageSlide&) = delete;
  TImageSlide& operator=(const TImageSlide&) = delete;

  // The pictures are borrowed, never copied or released: they must outlive the
  // next Execute (the ticks only read the work bitmaps). Null stands for a
  // picture that holds no image.
  const gfx::Bitmap* CurrentPicture() const { return FCurrentPicture; }
  void SetCurrentPicture(const gfx::Bitmap* v) { FCurrentPicture = v; }
  const gfx::Bitmap* NextPicture() const { return FNextPicture; }
  void SetNextPicture(const gfx::Bitmap* v) { FNextPicture = v; }

  // Read at every tick.
  TSlideMode SlideMode() const { return FSlideMode; }
  void SetSlideMode(TSlideMode v) { FSlideMode = v; }
  // Both take effect at the next Execute.
  int32_t SlidingTime() const { return FSlideTime; }
  void SetSlidingTime(int32_t v) { FSlideTime = v; }
  int32_t FPS() const { return FFPS; }
  void SetFPS(int32_t v) { FFPS = v; }

  TOnSlide OnSlide;
  TSlideNotify OnFinish;

  // Starts a transition from the current to the next picture; a running one is
  // dropped without OnFinish. Throws std::runtime_error, before anything is
  // changed, when a picture holds no image ("TImageSlide CurrentImage not
  // assigned", "... NextImage not assigned"), when the sizes differ ("...
  // Image Size is not same"), and for settings that give a step of 0: FPS of 0
  // or less, SlidingTime below FPS, or a picture too small to move at least
  // one pixel per frame in the mode (SlidingTime div FPS is both the timer
  // interval in ms and the number of steps a transition is cut into).
  void Execute();

  // True while a transition runs.
  bool Running() const { return FTimer.Enabled(); }

 private:
  void CheckSettings() const;
  void PrepareSlide();
  void PrepareHorizontal();
  void PrepareVertical();
  void PrepareFade();
  void PrepareBlind();
  void PrepareMosaic();
  // FCurrentBitmap and FNextBitmap as opaque copies of the two pictures.
  void PrepareCopies();

  void SlideTimerTick();
  void StepToLeft();
  void StepToRight();
  void StepToTop();
  void StepToBottom();
  void StepFade();
  void StepBlind();
  void StepMosaic();
  void BlendFrame(int32_t rate);
  void SlideStep(bool moving, ui::Point from, ui::Rect arrival);
  // Copies `source` (clipped to the combined bitmap) onto the frame at (0, 0).
  void ShowCombined(ui::Rect source);
  void Finish() { FTimer.SetEnabled(false); }

  gfx::Bitmap FCombineBitmap;
  gfx::Bitmap FSingleBitmap;
  gfx::Bitmap FCurrentBitmap;
  gfx::Bitmap FNextBitmap;
  int32_t FSlideTime = 1000;
  int32_t FCount = 0;
  int32_t FBlindH = 0;
  int32_t FBlindW = 0;
  int32_t FFPS = 30;
  const gfx::Bitmap* FNextPicture;
  const gfx::Bitmap* FCurrentPicture;
  // Mosaic: the tiles already drawn in this transition.
  std::bitset<100> FNodup;
  int32_t FRate = 0;
  int32_t FTerm = 0;
  int32_t FHorSlideWidth = 0;
  ui::Point FSlidePos;
  ui::Timer FTimer;
  TSlideMode FSlideMode = smToLeft;

  sys::Clock& FClock;
  // The two empty pictures used until others are set.
  gfx::Bitmap FEmptyCurrent, FEmptyNext;
  // Counts Execute calls, so that a tick knows whether the transition it
  // rendered a frame of is still the one running after OnSlide.
  uint64_t FGeneration = 0;
};

}  // namespace lumo

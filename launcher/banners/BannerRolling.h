// One step of the big banner's rotation: the engine slides from the queue's
// current picture to its neighbour, then the queue's position moves.
#pragma once

#include "launcher/banners/Graphics.ImageSlide.h"
#include "launcher/banners/Graphics.ImageSlideQueue.h"

namespace lumo {

enum class BannerStep { kForward, kBack };

// Forward slides the strip to the left onto the next picture, back to the
// right onto the previous one; both wrap around the ring. Nothing happens on
// an empty queue. The position moves only after the engine took the pair,
// so a transition the engine refuses (pictures missing or of different
// sizes) leaves it where it was; such an error is dropped without a word.
void StepBanner(TImageSlide& slide, TImageSlideQueue& queue, BannerStep step);

}  // namespace lumo

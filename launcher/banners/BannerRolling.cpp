/*
 * Hands the slide engine two neighbouring pictures and a direction, then starts it. The queue
 * moves last because Execute refuses a pair by throwing, and the throw skips the move.
 */
#include "launcher/banners/BannerRolling.h"

#include <exception>

namespace lumo {

void StepBanner(TImageSlide& slide, TImageSlideQueue& queue, BannerStep step) {
  if (queue.Count() == 0) return;
  const bool forward = step == BannerStep::kForward;
  try {
    slide.SetCurrentPicture(queue.GetCurrent());
    slide.SetNextPicture(forward ? queue.GetNext() : queue.GetPrevious());
    slide.SetSlideMode(forward ? smToLeft : smToRight);
    slide.Execute();
    if (forward)
      queue.MoveNext();
    else
      queue.MovePrevious();
  } catch (const std::exception&) {
    // A refused transition: no step, and nothing to tell.
  }
}

}  // namespace lumo

// TImageSlideQueue: the ring of the big banner's pictures, each with its link.
//
// The queue owns its pictures; the ones it hands out stay its own and keep
// their address for as long as they are in the queue (adding more pictures
// does not move them). Only MoveNext, MovePrevious and Clear move the
// position; both moves wrap around the ends. Callers step the queue only
// while it is not empty.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gfx/Bitmap.h"

namespace lumo {

class TImageSlideQueue {
 public:
  // Appends the picture (now the queue's) and its link; the position stays.
  void Add(gfx::Bitmap graphic, std::string aURL);
  // Releases every picture and link; the position goes back to 0.
  void Clear();
  int Count() const { return static_cast<int>(FLIst.size()); }

  // Null on an empty queue. Next and previous wrap around the ends.
  gfx::Bitmap* GetCurrent();
  gfx::Bitmap* GetNext();
  gfx::Bitmap* GetPrevious();
  // Empty text on an empty queue.
  std::string GetCurrentURL() const;

  // The picture at a 0-based index; std::out_of_range outside 0 ... Count - 1.
  gfx::Bitmap& GetImages(int index);
  // The picture at the index becomes a copy of `bmp`; index errors as above.
  void UpdateImage(int index, const gfx::Bitmap& bmp);

  void MoveNext();
  void MovePrevious();

  int32_t Position() const { return FPosition; }

 private:
  int32_t FPosition = 0;
  std::vector<std::unique_ptr<gfx::Bitmap>> FLIst;
  std::vector<std::string> FListURL;  // entry i is the link of picture i
};

}  // namespace lumo

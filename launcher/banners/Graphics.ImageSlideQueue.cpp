/*
 * Keeps pictures and links in two parallel lists that are filled and emptied together, so one
 * position selects both. The neighbours are worked out from that position without moving it, and
 * the picture getters go through the bounds check in GetImages.
 */
#include "launcher/banners/Graphics.ImageSlideQueue.h"

#include "launcher/banners/ListIndex.h"

namespace lumo {

void TImageSlideQueue::Add(gfx::Bitmap graphic, std::string aURL) {
  FLIst.push_back(std::make_unique<gfx::Bitmap>(std::move(graphic)));
  FListURL.push_back(std::move(aURL));
}

void TImageSlideQueue::Clear() {
  FLIst.clear();
  FListURL.clear();
  FPosition = 0;
}

gfx::Bitmap* TImageSlideQueue::GetCurrent() {
  if (FLIst.empty()) return nullptr;
  return &GetImages(FPosition);
}

gfx::Bitmap* TImageSlideQueue::GetNext() {
  if (FLIst.empty()) return nullptr;
  // With three pictures and position 2, 3 > 2 wraps to index 0; a single picture is its own next.
  return &GetImages(FPosition + 1 > Count() - 1 ? 0 : FPosition + 1);
}

gfx::Bitmap* TImageSlideQueue::GetPrevious() {
  if (FLIst.empty()) return nullptr;
  return &GetImages(FPosition - 1 < 0 ? Count() - 1 : FPosition - 1);
}

std::string TImageSlideQueue::GetCurrentURL() const {
  if (FListURL.empty()) return {};
  CheckListIndex(FPosition, static_cast<int>(FListURL.size()));
  return FListURL[static_cast<size_t>(FPosition)];
}

gfx::Bitmap& TImageSlideQueue::GetImages(int index) {
  CheckListIndex(index, Count());
  return *FLIst[static_cast<size_t>(index)];
}

// Assigns into the existing object, so pointers handed out earlier show the new picture.
void TImageSlideQueue::UpdateImage(int index, const gfx::Bitmap& bmp) { GetImages(index) = bmp; }

void TImageSlideQueue::MoveNext() { FPosition = FPosition + 1 > Count() - 1 ? 0 : FPosition + 1; }

void TImageSlideQueue::MovePrevious() {
  FPosition = FPosition - 1 < 0 ? Count() - 1 : FPosition - 1;
}

}  // namespace lumo

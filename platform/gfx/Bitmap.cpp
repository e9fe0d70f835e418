/*
 * Allocates a bitmap's pixels, filled or left undefined, after refusing negative sizes.
 */
#include "gfx/Bitmap.h"

#include <stdexcept>

namespace lumo::gfx {

Bitmap::Bitmap(int width, int height, uint32_t fill) {
  if (width < 0 || height < 0) throw std::invalid_argument("negative bitmap size");
  width_ = width;
  height_ = height;
  // Widening before multiplying matters: 50000 x 50000 pixels would overflow an int.
  pixels_.assign(static_cast<size_t>(width) * static_cast<size_t>(height), fill);
}

Bitmap::Bitmap(int width, int height, Unfilled) {
  if (width < 0 || height < 0) throw std::invalid_argument("negative bitmap size");
  width_ = width;
  height_ = height;
  pixels_.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
}

}  // namespace lumo::gfx

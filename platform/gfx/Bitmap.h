// A 32-bit picture in memory: the unit every decoder produces and every
// control paints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace lumo::gfx {

// Pixel layout: 0xAARRGGBB in a uint32_t, straight (not premultiplied) alpha.
constexpr uint32_t Argb(uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
  return (uint32_t{a} << 24) | (uint32_t{r} << 16) | (uint32_t{g} << 8) | uint32_t{b};
}
constexpr uint8_t AlphaOf(uint32_t p) { return uint8_t(p >> 24); }
constexpr uint8_t RedOf(uint32_t p) { return uint8_t(p >> 16); }
constexpr uint8_t GreenOf(uint32_t p) { return uint8_t(p >> 8); }
constexpr uint8_t BlueOf(uint32_t p) { return uint8_t(p); }

// An allocator whose new elements are left uninitialised (default-initialised)
// instead of zeroed, for pixel buffers that are overwritten at once.
template <typename T>
struct NoFillAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = NoFillAllocator<U>;
  };
  NoFillAllocator() = default;
  template <typename U>
  NoFillAllocator(const NoFillAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

using PixelVector = std::vector<uint32_t, NoFillAllocator<uint32_t>>;

// Rows run top to bottom; width * height pixels, no padding. An empty bitmap
// (0 x 0) is the "no picture" of a control.
class Bitmap {
 public:
  // Tag for a bitmap whose pixels the caller writes before reading any.
  struct Unfilled {};

  Bitmap() = default;
  Bitmap(int width, int height, uint32_t fill = 0);
  // Pixels left undefined: for decoders and filters that write every one.
  Bitmap(int width, int height, Unfilled);

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Empty() const { return width_ <= 0 || height_ <= 0; }

  uint32_t* Row(int y) { return pixels_.data() + static_cast<size_t>(y) * width_; }
  const uint32_t* Row(int y) const { return pixels_.data() + static_cast<size_t>(y) * width_; }
  uint32_t& At(int x, int y) { return Row(y)[x]; }
  uint32_t At(int x, int y) const { return Row(y)[x]; }
  PixelVector& Pixels() { return pixels_; }
  const PixelVector& Pixels() const { return pixels_; }

  bool operator==(const Bitmap&) const = default;

 private:
  int width_ = 0;
  int height_ = 0;
  PixelVector pixels_;
};

}  // namespace lumo::gfx

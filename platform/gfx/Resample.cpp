#include "gfx/Resample.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "gfx/DecodeError.h"

namespace lumo::gfx {
namespace {

// Four floats filtered together: one pixel's B, G, R, A (premultiplied).
typedef float Pixel4 __attribute__((vector_size(16)));

constexpr double kLobes = 3.0;

double Lanczos3(double x) {
  if (x == 0.0) return 1.0;
  if (x <= -kLobes || x >= kLobes) return 0.0;
  const double px = std::numbers::pi * x;
  return kLobes * std::sin(px) * std::sin(px / kLobes) / (px * px);
}

// The filter taps of one direction, computed once: output pixel i reads
// count[i] consecutive source pixels from first[i] with the weights at
// weights[offset[i]...].
struct Taps {
  std::vector<int> first, count, offset;
  std::vector<float> weights;
  int maxCount = 0;
};

Taps ComputeTaps(int srcSize, int dstSize) {
  const double scale = double(srcSize) / dstSize;
  const double stretch = std::max(scale, 1.0);
  const double support = kLobes * stretch;
  Taps t;
  t.first.resize(size_t(dstSize));
  t.count.resize(size_t(dstSize));
  t.offset.resize(size_t(dstSize));
  std::vector<double> w;
  for (int i = 0; i < dstSize; ++i) {
    const double centre = (i + 0.5) * scale - 0.5;
    const int lo = int(std::ceil(centre - support));
    const int hi = int(std::floor(centre + support));
    const int first = std::clamp(lo, 0, srcSize - 1);
    const int last = std::clamp(hi, 0, srcSize - 1);
    // Taps past an edge read the edge pixel, so their weight goes to it.
    w.assign(size_t(last - first + 1), 0.0);
    double sum = 0;
    for (int j = lo; j <= hi; ++j) {
      const double k = Lanczos3((j - centre) / stretch);
      w[size_t(std::clamp(j, first, last) - first)] += k;
      sum += k;
    }
    t.first[size_t(i)] = first;
    t.count[size_t(i)] = int(w.size());
    t.offset[size_t(i)] = int(t.weights.size());
    for (double k : w) t.weights.push_back(float(k / sum));
    t.maxCount = std::max(t.maxCount, int(w.size()));
  }
  return t;
}

// Pixel4 values are passed by reference only: the 32-bit Windows build has
// no SSE, where passing them by value would change the calling convention.
void Premultiply(uint32_t p, Pixel4& out) {
  const float a = float(AlphaOf(p)) * (1.0f / 255.0f);
  out = Pixel4{float(BlueOf(p)) * a, float(GreenOf(p)) * a, float(RedOf(p)) * a, float(AlphaOf(p))};
}

uint32_t ToByte(float v) { return uint32_t(std::clamp(v + 0.5f, 0.0f, 255.0f)); }

// Straight-alpha pixel from filtered premultiplied values.
uint32_t Unpremultiplied(const float* v) {
  const uint32_t a = ToByte(v[3]);
  if (a == 0) return 0;
  const float k = 255.0f / v[3];
  return (a << 24) | (ToByte(v[2] * k) << 16) | (ToByte(v[1] * k) << 8) | ToByte(v[0] * k);
}

// One source row, premultiplied, filtered horizontally into `out`.
void FilterRow(const uint32_t* src, int srcWidth, const Taps& tx, Pixel4* scratch, Pixel4* out) {
  for (int x = 0; x < srcWidth; ++x) Premultiply(src[x], scratch[x]);
  const int n = int(tx.first.size());
  for (int i = 0; i < n; ++i) {
    const Pixel4* p = scratch + tx.first[size_t(i)];
    const float* w = tx.weights.data() + tx.offset[size_t(i)];
    const int count = tx.count[size_t(i)];
    // Four sums side by side, so that each addition need not wait for the
    // one before it.
    Pixel4 acc0 = {0, 0, 0, 0}, acc1 = acc0, acc2 = acc0, acc3 = acc0;
    int k = 0;
    for (; k + 4 <= count; k += 4) {
      acc0 += w[k] * p[k];
      acc1 += w[k + 1] * p[k + 1];
      acc2 += w[k + 2] * p[k + 2];
      acc3 += w[k + 3] * p[k + 3];
    }
    for (; k < count; ++k) acc0 += w[k] * p[k];
    out[i] = (acc0 + acc1) + (acc2 + acc3);
  }
}

}  // namespace

Bitmap ResampleLanczos3(const Bitmap& src, int width, int height) {
  if (src.Empty()) throw std::invalid_argument("cannot resample an empty picture");
  if (width <= 0 || height <= 0) {
    throw std::invalid_argument("invalid target size " + std::to_string(width) + " x " +
                                std::to_string(height));
  }
  try {
    CheckPictureSize("resample", uint64_t(width), uint64_t(height));
  } catch (const DecodeError& e) {
    throw std::length_error(e.what());
  }

  const Taps tx = ComputeTaps(src.Width(), width);
  const Taps ty = ComputeTaps(src.Height(), height);

  // Rows filtered horizontally are kept in a ring just deep enough for the
  // vertical filter; the windows of consecutive output rows only move down,
  // so every source row is filtered once.
  const int ringRows = ty.maxCount;
  std::vector<Pixel4> ring(size_t(ringRows) * size_t(width));
  std::vector<Pixel4> scratch(size_t(src.Width()));
  std::vector<float> acc(size_t(width) * 4);
  int nextRow = 0;  // first source row not yet filtered into the ring
  auto ringRow = [&](int y) { return ring.data() + size_t(y % ringRows) * size_t(width); };

  Bitmap out(width, height, Bitmap::Unfilled{});
  for (int y = 0; y < height; ++y) {
    const int first = ty.first[size_t(y)];
    const int count = ty.count[size_t(y)];
    nextRow = std::max(nextRow, first);
    for (; nextRow < first + count; ++nextRow) {
      FilterRow(src.Row(nextRow), src.Width(), tx, scratch.data(), ringRow(nextRow));
    }
    const float* w = ty.weights.data() + ty.offset[size_t(y)];
    std::fill(acc.begin(), acc.end(), 0.0f);
    for (int k = 0; k < count; ++k) {
      const float* row = reinterpret_cast<const float*>(ringRow(first + k));
      const float wk = w[k];
      for (size_t i = 0; i < acc.size(); ++i) acc[i] += wk * row[i];
    }
    uint32_t* dst = out.Row(y);
    for (int x = 0; x < width; ++x) dst[x] = Unpremultiplied(acc.data() + 4 * size_t(x));
  }
  return out;
}

}  // namespace lumo::gfx

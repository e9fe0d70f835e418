#include "gfx/Resample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace lumo::gfx {
namespace {

// ---------------------------------------------------------------------------
// A reference written from the definition, one output pixel at a time in
// double precision: the sum over the 2-D neighbourhood of sinc(x) sinc(x/3)
// weights, source coordinates clamped, premultiplied colours, divided by the
// sum of the weights. Nothing is shared with the code under test.

double Sinc(double x) {
  if (std::abs(x) < 1e-12) return 1.0;
  const double px = M_PI * x;
  return std::sin(px) / px;
}

double Kernel(double x) { return std::abs(x) < 3.0 ? Sinc(x) * Sinc(x / 3.0) : 0.0; }

struct Axis {
  std::vector<int> index;  // clamped source index of each tap
  std::vector<double> weight;
};

Axis Neighbourhood(int out, int srcSize, int dstSize) {
  const double scale = double(srcSize) / dstSize;
  const double widen = scale > 1 ? scale : 1;
  const double centre = (out + 0.5) * scale - 0.5;
  Axis a;
  for (int j = int(std::floor(centre - 3 * widen)) - 1; j <= int(std::ceil(centre + 3 * widen)) + 1;
       ++j) {
    a.index.push_back(std::clamp(j, 0, srcSize - 1));
    a.weight.push_back(Kernel((j - centre) / widen));
  }
  return a;
}

uint32_t ReferencePixel(const Bitmap& src, int x, int y, int w, int h) {
  const Axis ax = Neighbourhood(x, src.Width(), w), ay = Neighbourhood(y, src.Height(), h);
  double sum[4] = {}, weights = 0;
  for (size_t j = 0; j < ay.index.size(); ++j) {
    for (size_t i = 0; i < ax.index.size(); ++i) {
      const double k = ax.weight[i] * ay.weight[j];
      const uint32_t p = src.At(ax.index[i], ay.index[j]);
      const double a = AlphaOf(p);
      sum[0] += k * RedOf(p) * a / 255;
      sum[1] += k * GreenOf(p) * a / 255;
      sum[2] += k * BlueOf(p) * a / 255;
      sum[3] += k * a;
      weights += k;
    }
  }
  auto byte = [](double v) { return uint32_t(std::lround(std::clamp(v, 0.0, 255.0))); };
  const double a = sum[3] / weights;
  if (byte(a) == 0) return 0;
  return Argb(uint8_t(byte(a)), uint8_t(byte(sum[0] / weights * 255 / a)),
              uint8_t(byte(sum[1] / weights * 255 / a)), uint8_t(byte(sum[2] / weights * 255 / a)));
}

// A picture with smooth areas, edges, noise and every kind of alpha.
Bitmap TestPicture(int w, int h, bool opaque) {
  Bitmap b(w, h);
  uint32_t seed = 4242;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      seed = seed * 1103515245u + 12345u;
      const uint8_t noise = uint8_t((seed >> 16) & 31);
      const uint8_t r = uint8_t(x * 255 / std::max(1, w - 1));
      const uint8_t g = uint8_t((x / 3 + y / 2) % 2 ? 230 : 20);
      const uint8_t bl = uint8_t(y * 200 / std::max(1, h - 1) + noise);
      const uint8_t a = opaque ? 255 : uint8_t((x + y) % 7 == 0 ? 0 : 40 + (x * 37 + y * 11) % 216);
      b.At(x, y) = Argb(a, r, g, bl);
    }
  }
  return b;
}

TEST(Resample, AgreesWithTheReference) {
  struct Case {
    int srcW, srcH, dstW, dstH;
  };
  const Case cases[] = {
      {48, 27, 17, 9},   // shrink both ways, uneven factors
      {40, 30, 20, 15},  // shrink by exactly 2
      {11, 7, 30, 23},   // enlarge both ways
      {30, 9, 12, 25},   // shrink across, enlarge down
      {9, 31, 26, 8},    // enlarge across, shrink down
      {5, 4, 1, 1},      // to one pixel
      {1, 1, 4, 3},      // from one pixel
      {3, 2, 3, 2},      // same size
  };
  for (bool opaque : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.srcW << "x" << c.srcH << " -> " << c.dstW << "x"
                                      << c.dstH << (opaque ? " opaque" : " with alpha"));
      const Bitmap src = TestPicture(c.srcW, c.srcH, opaque);
      const Bitmap out = ResampleLanczos3(src, c.dstW, c.dstH);
      ASSERT_EQ(c.dstW, out.Width());
      ASSERT_EQ(c.dstH, out.Height());
      int worst = 0;
      for (int y = 0; y < c.dstH; ++y) {
        for (int x = 0; x < c.dstW; ++x) {
          const uint32_t want = ReferencePixel(src, x, y, c.dstW, c.dstH);
          const uint32_t got = out.At(x, y);
          for (int shift = 0; shift < 32; shift += 8) {
            // Colours of nearly transparent pixels are divided by a tiny
            // alpha; compare them only where they carry weight.
            if (shift < 24 && AlphaOf(want) < 8) continue;
            const int d = std::abs(int((want >> shift) & 0xFF) - int((got >> shift) & 0xFF));
            worst = std::max(worst, d);
            EXPECT_LE(d, 1) << "pixel " << x << "," << y << " want " << std::hex << want << " got "
                            << got;
          }
        }
      }
      if (opaque) {
        EXPECT_EQ(255, AlphaOf(out.At(0, 0)));
      }
    }
  }
}

TEST(Resample, FlatPicturesStayFlat) {
  // Normalised weights and clamped edges: any scale keeps a flat colour,
  // edges included.
  const Bitmap src(23, 17, 0x80C06020);
  for (auto [w, h] : {std::pair{7, 5}, std::pair{50, 3}, std::pair{1, 40}}) {
    const Bitmap out = ResampleLanczos3(src, w, h);
    EXPECT_EQ(Bitmap(w, h, 0x80C06020), out) << w << "x" << h;
  }
}

TEST(Resample, TransparentSurroundDoesNotDarkenEdges) {
  // A white square on transparent black: filtered premultiplied, every pixel
  // that keeps some alpha stays white.
  Bitmap src(40, 40, 0x00000000);
  for (int y = 10; y < 30; ++y) {
    for (int x = 10; x < 30; ++x) src.At(x, y) = 0xFFFFFFFF;
  }
  for (auto [w, h] : {std::pair{13, 13}, std::pair{97, 71}}) {
    const Bitmap out = ResampleLanczos3(src, w, h);
    int partly = 0;
    for (uint32_t p : out.Pixels()) {
      if (AlphaOf(p) == 0) continue;
      EXPECT_EQ(0xFFFFFFu, p & 0xFFFFFF) << std::hex << p;
      partly += AlphaOf(p) < 255;
    }
    EXPECT_GT(partly, 0);
  }
}

TEST(Resample, SameSizeIsTheIdentity) {
  const Bitmap src = TestPicture(31, 19, true);
  EXPECT_EQ(src, ResampleLanczos3(src, 31, 19));
}

TEST(Resample, RefusesEmptyPicturesAndSizes) {
  EXPECT_THROW(ResampleLanczos3(Bitmap(), 10, 10), std::invalid_argument);
  EXPECT_THROW(ResampleLanczos3(Bitmap(2, 2), 0, 10), std::invalid_argument);
  EXPECT_THROW(ResampleLanczos3(Bitmap(2, 2), 10, -1), std::invalid_argument);
  EXPECT_THROW(ResampleLanczos3(Bitmap(2, 2), 40000, 10), std::length_error);
}

}  // namespace
}  // namespace lumo::gfx

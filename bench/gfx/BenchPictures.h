// Photo-like test pictures for the picture benchmarks, made in memory: the
// same pixels as PNG, JPEG and GIF files.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/gfx/GifWriter.h"
#include "platform/gfx/JpegWriter.h"
#include "platform/gfx/PngWriter.h"

namespace lumo::gfx::testing {

// Smooth shading, hard edges and a little grain, like a photograph or a
// rendered banner.
inline std::vector<uint8_t> PhotoRgb(int w, int h) {
  std::vector<uint8_t> rgb(size_t(w) * h * 3);
  uint32_t seed = 1;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      seed = seed * 1103515245u + 12345u;
      const double u = double(x) / w, v = double(y) / h;
      const int grain = int((seed >> 16) % 9) - 4;
      const bool disc = (u - 0.6) * (u - 0.6) + (v - 0.4) * (v - 0.4) < 0.05;
      double r = 120 + 100 * std::sin(6 * u + 2 * v), g = 90 + 80 * std::cos(5 * v - 3 * u);
      double b = disc ? 220 : 60 + 50 * std::sin(9 * u * v);
      uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
      p[0] = uint8_t(std::clamp(int(r) + grain, 0, 255));
      p[1] = uint8_t(std::clamp(int(g) + grain, 0, 255));
      p[2] = uint8_t(std::clamp(int(b) + grain, 0, 255));
    }
  }
  return rgb;
}

inline std::vector<uint8_t> PhotoPng(int w, int h) {
  const std::vector<uint8_t> rgb = PhotoRgb(w, h);
  Bytes raw;
  for (int y = 0; y < h; ++y) {
    raw.push_back(0);  // rows unfiltered
    raw.insert(raw.end(), rgb.begin() + long(y) * w * 3, rgb.begin() + long(y + 1) * w * 3);
  }
  return Png(Ihdr(uint32_t(w), uint32_t(h), 8, 2), raw, {}, 6);
}

inline std::vector<uint8_t> PhotoJpeg(int w, int h) {
  return EncodeJpeg(PhotoRgb(w, h), w, h, 3, JCS_RGB, 85);
}

// 256 colours (3-3-2 bits) with a 4 x 4 ordered dither, as GIFs of photos
// usually are.
inline std::vector<uint8_t> PhotoGif(int w, int h) {
  static constexpr int kBayer[4][4] = {
      {0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  const std::vector<uint8_t> rgb = PhotoRgb(w, h);
  std::vector<Rgb> table;
  for (int i = 0; i < 256; ++i) {
    table.push_back({uint8_t((i >> 5) * 255 / 7), uint8_t(((i >> 2) & 7) * 255 / 7),
                     uint8_t((i & 3) * 255 / 3)});
  }
  GifImage image{};
  image.width = w;
  image.height = h;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
      const int d = kBayer[y % 4][x % 4];
      auto level = [&](int v, int levels) {
        return std::min(levels - 1, (v * (levels - 1) + d * 255 / 16) / 255);
      };
      image.indices.push_back(uint8_t(level(p[0], 8) << 5 | level(p[1], 8) << 2 | level(p[2], 4)));
    }
  }
  return Gif(w, h, table, {image});
}

}  // namespace lumo::gfx::testing

// Speed of our own picture code on banner-sized and full-HD photo-like
// pictures: the three decoders, and the resampler from 1920 x 1080 down to
// the 350 x 196 banner. items_per_second is pixels per second (of the
// decoded picture, or of the resampler's output). Run by hand:
// build/<dir>/tests/gfx_picture_bench.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "GifWriter.h"
#include "JpegWriter.h"
#include "PngWriter.h"
#include "gfx/Picture.h"

namespace lumo::gfx {
namespace {

using namespace lumo::gfx::testing;

// Smooth shading, hard edges and a little grain, like a photograph or a
// rendered banner.
std::vector<uint8_t> PhotoRgb(int w, int h) {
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

std::vector<uint8_t> PhotoPng(int w, int h) {
  const std::vector<uint8_t> rgb = PhotoRgb(w, h);
  Bytes raw;
  for (int y = 0; y < h; ++y) {
    raw.push_back(0);  // rows unfiltered
    raw.insert(raw.end(), rgb.begin() + long(y) * w * 3, rgb.begin() + long(y + 1) * w * 3);
  }
  return Png(Ihdr(uint32_t(w), uint32_t(h), 8, 2), raw, {}, 6);
}

std::vector<uint8_t> PhotoJpeg(int w, int h) {
  return EncodeJpeg(PhotoRgb(w, h), w, h, 3, JCS_RGB, 85);
}

// 256 colours (3-3-2 bits) with a 4 x 4 ordered dither, as GIFs of photos
// usually are.
std::vector<uint8_t> PhotoGif(int w, int h) {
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

using Encoder = std::vector<uint8_t> (*)(int, int);
using Decoder = Bitmap (*)(std::span<const uint8_t>, const PictureLimits&);

void BM_Decode(benchmark::State& state, Decoder decode, Encoder encode, int w, int h) {
  const std::vector<uint8_t> file = encode(w, h);
  for (auto _ : state) benchmark::DoNotOptimize(decode(file, {}));
  state.SetItemsProcessed(state.iterations() * int64_t{w} * h);
  state.SetBytesProcessed(state.iterations() * int64_t(file.size()));
}

BENCHMARK_CAPTURE(BM_Decode, png_350x196, DecodePng, PhotoPng, 350, 196);
BENCHMARK_CAPTURE(BM_Decode, png_1920x1080, DecodePng, PhotoPng, 1920, 1080);
BENCHMARK_CAPTURE(BM_Decode, jpeg_350x196, DecodeJpeg, PhotoJpeg, 350, 196);
BENCHMARK_CAPTURE(BM_Decode, jpeg_1920x1080, DecodeJpeg, PhotoJpeg, 1920, 1080);
BENCHMARK_CAPTURE(BM_Decode, gif_350x196, DecodeGif, PhotoGif, 350, 196);
BENCHMARK_CAPTURE(BM_Decode, gif_1920x1080, DecodeGif, PhotoGif, 1920, 1080);

void BM_Resample(benchmark::State& state) {
  const Bitmap src = DecodeJpeg(PhotoJpeg(1920, 1080));
  for (auto _ : state) benchmark::DoNotOptimize(ResampleLanczos3(src, 350, 196));
  state.SetItemsProcessed(state.iterations() * 350 * 196);
}
BENCHMARK(BM_Resample)->Name("Resample/1920x1080_to_350x196");

}  // namespace
}  // namespace lumo::gfx

BENCHMARK_MAIN();

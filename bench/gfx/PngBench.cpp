// Decoding speed of DecodePng on pictures of banner size and larger, per
// colour type and layout. Run by hand: build/<dir>/bench/gfx_png_bench.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "gfx/Png.h"
#include "platform/gfx/PngWriter.h"

namespace lumo::gfx {
namespace {

using namespace lumo::gfx::testing;

// A picture of smooth gradients with some noise, every filter type in turn,
// compressed at zlib's default level.
Bytes MakePicture(uint32_t w, uint32_t h, uint8_t colorType, uint8_t depth, bool interlaced) {
  const int channels = colorType == 2 ? 3 : colorType == 4 ? 2 : colorType == 6 ? 4 : 1;
  uint32_t seed = 7;
  Bytes raw;
  int row = 0;
  const uint32_t whole[1][4] = {{0, 0, 1, 1}};
  const auto* passes = interlaced ? kAdam7 : whole;
  for (int p = 0; p < (interlaced ? 7 : 1); ++p) {
    const uint32_t* pass = passes[p];
    if (pass[0] >= w || pass[1] >= h) continue;
    const uint32_t pw = (w - pass[0] + pass[2] - 1) / pass[2];
    const uint32_t ph = (h - pass[1] + pass[3] - 1) / pass[3];
    for (uint32_t j = 0; j < ph; ++j, ++row) {
      raw.push_back(uint8_t(row % 5));
      const uint32_t rowBytes = (pw * channels * depth + 7) / 8;
      for (uint32_t i = 0; i < rowBytes; ++i) {
        seed = seed * 1103515245u + 12345u;
        raw.push_back(uint8_t(((i + j) & 0xFF) + ((seed >> 16) & 7)));
      }
    }
  }
  const Bytes middle = colorType == 3 ? Chunk("PLTE", Bytes(768, 0x40)) : Bytes{};
  return Png(Ihdr(w, h, depth, colorType, interlaced ? 1 : 0), raw, middle, 6);
}

void BM_DecodePng(benchmark::State& state, uint8_t colorType, uint8_t depth, bool interlaced) {
  const uint32_t w = 1280, h = 720;
  const Bytes file = MakePicture(w, h, colorType, depth, interlaced);
  for (auto _ : state) benchmark::DoNotOptimize(DecodePng(file));
  state.SetItemsProcessed(state.iterations() * int64_t{w} * h);  // pixels per second
  state.SetBytesProcessed(state.iterations() * int64_t(file.size()));
}

BENCHMARK_CAPTURE(BM_DecodePng, rgba8, 6, 8, false);
BENCHMARK_CAPTURE(BM_DecodePng, rgba8_adam7, 6, 8, true);
BENCHMARK_CAPTURE(BM_DecodePng, rgb8, 2, 8, false);
BENCHMARK_CAPTURE(BM_DecodePng, rgba16, 6, 16, false);
BENCHMARK_CAPTURE(BM_DecodePng, palette8, 3, 8, false);
BENCHMARK_CAPTURE(BM_DecodePng, palette4, 3, 4, false);
BENCHMARK_CAPTURE(BM_DecodePng, grey1, 0, 1, false);

}  // namespace
}  // namespace lumo::gfx

BENCHMARK_MAIN();

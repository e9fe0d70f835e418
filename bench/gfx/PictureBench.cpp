// Speed of our own picture code on banner-sized and full-HD photo-like
// pictures: the three decoders, and the resampler from 1920 x 1080 down to
// the 350 x 196 banner. items_per_second is pixels per second (of the
// decoded picture, or of the resampler's output). Run by hand:
// build/<dir>/bench/gfx_picture_bench.
#include <benchmark/benchmark.h>

#include <vector>

#include "BenchPictures.h"
#include "gfx/Picture.h"

namespace lumo::gfx {
namespace {

using namespace lumo::gfx::testing;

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

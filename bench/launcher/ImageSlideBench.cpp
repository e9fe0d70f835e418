// Cost of one transition frame on the banner's 350 x 196 pictures, beside
// what it is measured against: a plain memcpy of the frame for a slide frame,
// a plain per-channel blend loop for a fade frame. Frames run through the
// engine's own timer tick on the fake window system; the fade's 10 ms pause
// goes to a fake clock, so it is not part of the time. Each run also counts
// the heap allocations made per frame (Execute, which makes the work
// bitmaps, is left out of both). Run by hand: build/native/bench/banners_slide_bench.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "fake/FakeClock.h"
#include "fake/FakeWindowSystem.h"
#include "launcher/banners/Graphics.ImageSlide.h"

// Every allocation of the program goes through here and is counted. GCC sees
// the std::free of these replacements inlined beside its own view of new and
// takes it for a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
uint64_t g_allocations = 0;
}  // namespace

void* operator new(size_t size) {
  ++g_allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace lumo {
namespace {

constexpr int kW = 350, kH = 196;

gfx::Bitmap Picture(uint32_t seed) {
  gfx::Bitmap b(kW, kH);
  for (uint32_t& p : b.Pixels()) {
    seed = seed * 1103515245u + 12345u;
    p = 0xFF000000u | (seed >> 8);
  }
  return b;
}

void BM_EngineFrame(benchmark::State& state, TSlideMode mode) {
  fake::FakeWindowSystem windows;
  ui::Application app{windows};
  fake::FakeClock clock;
  TImageSlide slide{app, clock};
  const gfx::Bitmap current = Picture(1), next = Picture(2);
  slide.SetCurrentPicture(&current);
  slide.SetNextPicture(&next);
  slide.SetSlideMode(mode);
  // Steps of one pixel: a slide runs 350 frames between two Execute calls
  // (a fade always 34); each frame copies or blends the whole picture.
  slide.SetSlidingTime(mode == smFade ? 500 : 2 * kW * 30);
  const uint32_t interval = static_cast<uint32_t>(slide.SlidingTime() / slide.FPS());
  slide.OnSlide = [](TImageSlide&, const gfx::Bitmap& frame) {
    benchmark::DoNotOptimize(frame.Row(0));
  };
  uint64_t frames = 0, allocations = 0;
  for (auto _ : state) {
    if (!slide.Running()) {
      state.PauseTiming();
      slide.Execute();
      state.ResumeTiming();
    }
    const uint64_t before = g_allocations;
    windows.Advance(interval);
    allocations += g_allocations - before;
    ++frames;
  }
  state.counters["allocs_per_frame"] = static_cast<double>(allocations) / double(frames);
  state.SetBytesProcessed(static_cast<int64_t>(frames) * kW * kH * 4);
}

// The same window copied row by row: a 350-pixel window of a 700-pixel-wide
// strip is 196 separate runs, which a single memcpy cannot do.
void BM_MemcpyRows(benchmark::State& state) {
  std::vector<uint32_t> from(size_t{2 * kW} * kH, 0xFF123456u), to(size_t{kW} * kH);
  int x = 0;
  for (auto _ : state) {
    for (int y = 0; y < kH; ++y)
      std::memcpy(&to[size_t(y) * kW], &from[size_t(y) * 2 * kW + size_t(x)],
                  kW * sizeof(uint32_t));
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
    x = (x + 1) % kW;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kW * kH * 4);
}

void BM_MemcpyFrame(benchmark::State& state) {
  std::vector<uint32_t> from(size_t{kW} * kH, 0xFF123456u), to(size_t{kW} * kH);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), to.size() * sizeof(uint32_t));
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kW * kH * 4);
}

// The blend written as plainly as it reads: one channel byte at a time over
// 24-bit rows, the rate falling as the fade's does. The size comes at run
// time, as a picture's does (a constant one lets the compiler vectorize this
// loop at -O2, which no real picture size would).
void BM_PlainBlendLoop(benchmark::State& state) {
  size_t bytes = size_t{kW} * kH * 3;
  benchmark::DoNotOptimize(bytes);
  std::vector<uint8_t> current(bytes), next(bytes), frame(bytes);
  for (size_t i = 0; i < bytes; ++i) {
    current[i] = uint8_t(i * 7);
    next[i] = uint8_t(i * 13 + 5);
  }
  int rate = 100;
  for (auto _ : state) {
    for (size_t i = 0; i < bytes; ++i)
      frame[i] = uint8_t((rate * current[i] + (100 - rate) * next[i]) / 100);
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
    rate = rate < 3 ? 100 : rate - 3;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kW * kH * 4);
}

BENCHMARK_CAPTURE(BM_EngineFrame, smToLeft, smToLeft);
BENCHMARK(BM_MemcpyFrame);
BENCHMARK(BM_MemcpyRows);
BENCHMARK_CAPTURE(BM_EngineFrame, smFade, smFade);
BENCHMARK(BM_PlainBlendLoop);

}  // namespace
}  // namespace lumo
BENCHMARK_MAIN();

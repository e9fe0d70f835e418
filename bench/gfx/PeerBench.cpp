// Our picture code side by side with the libraries a user would otherwise
// pick, on the same inputs in one process: PNG against libpng, libspng and
// stb_image; GIF against giflib; JPEG to BGRA against TurboJPEG; the
// resampler against libvips (vips_resize, lanczos3) and ImageMagick's
// MagickCore (ResizeImage, Lanczos). The peers are linked into this program
// only. Each peer produces the same kind of result as ours (32-bit pixels in
// memory), so the work compared is the same.
//
// The inputs are the pictures of a corpus folder (bench/pictures/make_corpus.sh:
// photographs and artwork written by ordinary tools), named by their file
// names, and a few pictures made here in memory, named "in-memory_...".
//
// Run by hand with interleaved repetitions and medians, e.g.
//   gfx_peer_bench --corpus=build/corpus --benchmark_repetitions=21
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
// and bench/gfx/peer_ratios.py turns its JSON output into the README table.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

// Peers.
#include <gif_lib.h>
#include <magick/MagickCore.h>
#include <png.h>
#include <spng.h>
#include <stb/stb_image.h>
#include <turbojpeg.h>
#include <vips/vips.h>

#include "BenchPictures.h"
#include "TestFiles.h"
#include "gfx/Picture.h"

namespace lumo::gfx {
namespace {

using namespace lumo::gfx::testing;
using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------
// PNG files as libpng writes them (its adaptive filter choice, zlib level 6).

struct PngSource {
  int width, height;
  int colorType;  // PNG_COLOR_TYPE_RGB, _RGBA or _PALETTE
  bool interlaced;
};

Bytes EncodePng(const PngSource& s) {
  const std::vector<uint8_t> rgb = PhotoRgb(s.width, s.height);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  Bytes out;
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, size_t n) {
        auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, png_uint_32(s.width), png_uint_32(s.height), 8, s.colorType,
               s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  const int channels = s.colorType == PNG_COLOR_TYPE_RGBA  ? 4
                       : s.colorType == PNG_COLOR_TYPE_RGB ? 3
                                                           : 1;
  std::vector<uint8_t> pixels(size_t(s.width) * s.height * channels);
  std::vector<png_color> palette(256);
  for (int i = 0; i < 256; ++i) {
    palette[size_t(i)] = {uint8_t((i >> 5) * 255 / 7), uint8_t(((i >> 2) & 7) * 255 / 7),
                          uint8_t((i & 3) * 255 / 3)};
  }
  if (s.colorType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette.data(), 256);
  for (size_t i = 0; i < size_t(s.width) * s.height; ++i) {
    const uint8_t* p = &rgb[i * 3];
    uint8_t* q = &pixels[i * channels];
    if (channels == 1) {
      q[0] = uint8_t((p[0] >> 5) << 5 | (p[1] >> 5) << 2 | p[2] >> 6);
    } else {
      q[0] = p[0];
      q[1] = p[1];
      q[2] = p[2];
      if (channels == 4) q[3] = uint8_t(128 + (p[0] ^ p[2]) / 2);  // a varied alpha
    }
  }
  png_write_info(png, info);
  std::vector<png_bytep> rows(size_t(s.height));
  for (int y = 0; y < s.height; ++y) rows[size_t(y)] = &pixels[size_t(y) * s.width * channels];
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

void Pixels(benchmark::State& state, int w, int h) {
  state.SetItemsProcessed(state.iterations() * int64_t{w} * h);
}

// A picture file for the benchmarks, read or made when a benchmark first
// needs it (so that a filtered run makes only what it decodes), with its size.
struct Input {
  Input(std::function<Bytes()> m, std::pair<int, int> (*s)(const Bytes&))
      : make(std::move(m)), measure(s) {}

  std::function<Bytes()> make;
  std::pair<int, int> (*measure)(const Bytes&);
  Bytes file;
  int width = 0, height = 0;
  bool loaded = false;

  const Input& Load() {
    if (!loaded) {
      file = make();
      std::tie(width, height) = measure(file);
      loaded = true;
    }
    return *this;
  }
};
using InputPtr = std::shared_ptr<Input>;

uint32_t ReadBe32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

std::pair<int, int> PngSize(const Bytes& file) {
  if (file.size() < 24) throw std::runtime_error("not a PNG file");
  return {int(ReadBe32(&file[16])), int(ReadBe32(&file[20]))};
}

using Benchmark = void (*)(benchmark::State&, InputPtr);

// Registers "<prefix>/<name>" for each of `benchmarks` on one input.
void Register(const std::string& name, std::function<Bytes()> make,
              std::pair<int, int> (*measure)(const Bytes&),
              std::initializer_list<std::pair<const char*, Benchmark>> benchmarks) {
  const auto in = std::make_shared<Input>(std::move(make), measure);
  for (const auto& [prefix, run] : benchmarks) {
    benchmark::RegisterBenchmark((std::string(prefix) + "/" + name).c_str(), run, in);
  }
}

// Our decoder of the input's format.
template <Bitmap (*kDecode)(std::span<const uint8_t>, const PictureLimits&)>
void BM_Ours(benchmark::State& state, InputPtr input) {
  const Input& in = input->Load();
  for (auto _ : state) benchmark::DoNotOptimize(kDecode(in.file, {}));
  Pixels(state, in.width, in.height);
}

void BM_PngLibpng(benchmark::State& state, InputPtr input) {
  const Input& in = input->Load();
  std::vector<uint8_t> out(size_t(in.width) * in.height * 4);
  for (auto _ : state) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, in.file.data(), in.file.size())) {
      state.SkipWithError("libpng refused the file");
      break;
    }
    image.format = PNG_FORMAT_BGRA;
    png_image_finish_read(&image, nullptr, out.data(), 0, nullptr);
    benchmark::DoNotOptimize(out.data());
  }
  Pixels(state, in.width, in.height);
}

void BM_PngSpng(benchmark::State& state, InputPtr input) {
  const Input& in = input->Load();
  std::vector<uint8_t> out(size_t(in.width) * in.height * 4);
  for (auto _ : state) {
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, in.file.data(), in.file.size());
    if (spng_decode_image(ctx, out.data(), out.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0) {
      state.SkipWithError("spng refused the file");
    }
    spng_ctx_free(ctx);
    benchmark::DoNotOptimize(out.data());
  }
  Pixels(state, in.width, in.height);
}

void BM_PngStb(benchmark::State& state, InputPtr input) {
  const Input& in = input->Load();
  for (auto _ : state) {
    int w = 0, h = 0, n = 0;
    stbi_uc* p = stbi_load_from_memory(in.file.data(), int(in.file.size()), &w, &h, &n, 4);
    benchmark::DoNotOptimize(p);
    stbi_image_free(p);
  }
  Pixels(state, in.width, in.height);
}

void RegisterPng(const std::string& name, std::function<Bytes()> make) {
  Register(name, std::move(make), PngSize,
           {{"BM_PngOurs", BM_Ours<DecodePng>},
            {"BM_PngLibpng", BM_PngLibpng},
            {"BM_PngSpng", BM_PngSpng},
            {"BM_PngStb", BM_PngStb}});
}

// ---------------------------------------------------------------------------
// GIF: giflib reads the indices; turning them into 32-bit pixels through the
// colour table (which our decoder does too) is part of its time.

struct MemoryReader {
  const Bytes* file;
  size_t pos;
};

void BM_GifGiflib(benchmark::State& state, InputPtr input) {
  const Input& in = input->Load();
  std::vector<uint32_t> out(size_t(in.width) * in.height);
  for (auto _ : state) {
    MemoryReader reader{&in.file, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(
        &reader,
        [](GifFileType* g, GifByteType* buf, int n) {
          auto* r = static_cast<MemoryReader*>(g->UserData);
          const size_t take = std::min(size_t(n), r->file->size() - r->pos);
          std::memcpy(buf, r->file->data() + r->pos, take);
          r->pos += take;
          return int(take);
        },
        &error);
    if (!gif || DGifSlurp(gif) != GIF_OK) {
      state.SkipWithError("giflib refused the file");
      break;
    }
    const SavedImage& image = gif->SavedImages[0];
    const ColorMapObject* map =
        image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
    uint32_t colours[256] = {};
    for (int i = 0; i < map->ColorCount; ++i) {
      const GifColorType& c = map->Colors[i];
      colours[i] = Argb(255, c.Red, c.Green, c.Blue);
    }
    const size_t n = std::min(out.size(), size_t(image.ImageDesc.Width) * image.ImageDesc.Height);
    for (size_t i = 0; i < n; ++i) out[i] = colours[image.RasterBits[i]];
    benchmark::DoNotOptimize(out.data());
    DGifCloseFile(gif, &error);
  }
  Pixels(state, in.width, in.height);
}

std::pair<int, int> GifSize(const Bytes& file) {
  if (file.size() < 10) throw std::runtime_error("not a GIF file");
  return {file[6] | file[7] << 8, file[8] | file[9] << 8};
}

void RegisterGif(const std::string& name, std::function<Bytes()> make) {
  Register(name, std::move(make), GifSize,
           {{"BM_GifOurs", BM_Ours<DecodeGif>}, {"BM_GifGiflib", BM_GifGiflib}});
}

// ---------------------------------------------------------------------------
// JPEG to BGRA: ours against TurboJPEG on the same file.

void BM_JpegTurbo(benchmark::State& state, InputPtr input) {
  const Input& in = input->Load();
  const int w = in.width, h = in.height;
  std::vector<uint8_t> out(size_t(w) * h * 4);
  tjhandle tj = tjInitDecompress();
  for (auto _ : state) {
    if (tjDecompress2(tj, in.file.data(), (unsigned long)in.file.size(), out.data(), w, 0, h,
                      TJPF_BGRA, 0) != 0) {
      state.SkipWithError("TurboJPEG refused the file");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  tjDestroy(tj);
  Pixels(state, w, h);
}

std::pair<int, int> JpegSize(const Bytes& file) {
  tjhandle tj = tjInitDecompress();
  int w = 0, h = 0, subsampling = 0, colourspace = 0;
  const int rc = tjDecompressHeader3(tj, file.data(), (unsigned long)file.size(), &w, &h,
                                     &subsampling, &colourspace);
  tjDestroy(tj);
  if (rc != 0) throw std::runtime_error("not a JPEG file");
  return {w, h};
}

void RegisterJpeg(const std::string& name, std::function<Bytes()> make) {
  Register(name, std::move(make), JpegSize,
           {{"BM_JpegOurs", BM_Ours<DecodeJpeg>}, {"BM_JpegTurbo", BM_JpegTurbo}});
}

// ---------------------------------------------------------------------------
// The inputs: the corpus folder's pictures under their file names, and the
// pictures made here, named "in-memory_...".

void RegisterCorpus(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    if (e.is_regular_file()) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& path : files) {
    const std::string ext = path.extension().string(), name = path.stem().string();
    const auto read = [path] { return lumo::testing::ReadFileBytes<Bytes>(path); };
    if (ext == ".png") RegisterPng(name, read);
    if (ext == ".gif") RegisterGif(name, read);
    if (ext == ".jpg") RegisterJpeg(name, read);
  }
}

void RegisterInMemory() {
  const std::pair<const char*, PngSource> pngs[] = {
      {"rgba_350x196", {350, 196, PNG_COLOR_TYPE_RGBA, false}},
      {"rgb_1920x1080", {1920, 1080, PNG_COLOR_TYPE_RGB, false}},
      {"palette_1920x1080", {1920, 1080, PNG_COLOR_TYPE_PALETTE, false}},
      {"rgba_adam7_1920x1080", {1920, 1080, PNG_COLOR_TYPE_RGBA, true}}};
  for (const auto& [name, source] : pngs) {
    RegisterPng(std::string("in-memory_") + name, [source] { return EncodePng(source); });
  }
  for (const auto& [w, h] : {std::pair{350, 196}, std::pair{1920, 1080}}) {
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    RegisterGif("in-memory_" + size, [w, h] { return PhotoGif(w, h); });
    RegisterJpeg("in-memory_" + size, [w, h] { return PhotoJpeg(w, h); });
  }
}

// ---------------------------------------------------------------------------
// The resampler, 1920 x 1080 to 350 x 196, 32-bit pixels with alpha in and
// out for everyone.

const Bitmap& ResampleSource() {
  static const Bitmap src = DecodeJpeg(PhotoJpeg(1920, 1080));
  return src;
}

void BM_ResampleOurs(benchmark::State& state) {
  const Bitmap& src = ResampleSource();
  for (auto _ : state) benchmark::DoNotOptimize(ResampleLanczos3(src, 350, 196));
  Pixels(state, 350, 196);
}

// `gap` is vips_resize's reducing gap: at 2.0 (its default) it first shrinks
// by a whole factor with a box filter and runs lanczos3 on what is left; at
// 0.0 lanczos3 takes every source pixel, the work ours does.
void BM_ResampleVips(benchmark::State& state, double gap) {
  const Bitmap& src = ResampleSource();
  if (VIPS_INIT("gfx_peer_bench") != 0) state.SkipWithError("vips_init failed");
  vips_concurrency_set(1);  // one thread, as ours
  vips_cache_set_max(0);
  for (auto _ : state) {
    VipsImage* in = vips_image_new_from_memory(src.Pixels().data(), src.Pixels().size() * 4,
                                               src.Width(), src.Height(), 4, VIPS_FORMAT_UCHAR);
    VipsImage* out = nullptr;
    if (vips_resize(in, &out, 350.0 / 1920, "vscale", 196.0 / 1080, "kernel", VIPS_KERNEL_LANCZOS3,
                    "gap", gap, nullptr) != 0) {
      state.SkipWithError("vips_resize failed");
      g_object_unref(in);
      break;
    }
    size_t size = 0;
    void* pixels = vips_image_write_to_memory(out, &size);
    benchmark::DoNotOptimize(pixels);
    g_free(pixels);
    g_object_unref(out);
    g_object_unref(in);
  }
  Pixels(state, 350, 196);
}

void BM_ResampleMagick(benchmark::State& state) {
  const Bitmap& src = ResampleSource();
  MagickCoreGenesis(nullptr, MagickFalse);
  SetMagickResourceLimit(ThreadResource, 1);  // one thread, as ours
  ExceptionInfo* ex = AcquireExceptionInfo();
  Image* in = ConstituteImage(size_t(src.Width()), size_t(src.Height()), "BGRA", CharPixel,
                              src.Pixels().data(), ex);
  std::vector<uint8_t> out(350 * 196 * 4);
  for (auto _ : state) {
    Image* small = ResizeImage(in, 350, 196, LanczosFilter, 1.0, ex);
    ExportImagePixels(small, 0, 0, 350, 196, "BGRA", CharPixel, out.data(), ex);
    benchmark::DoNotOptimize(out.data());
    DestroyImage(small);
  }
  DestroyImage(in);
  DestroyExceptionInfo(ex);
  Pixels(state, 350, 196);
}

// libvips runs its pipeline on a worker thread even with one thread allowed,
// so the CPU time of the whole process is what these report.
BENCHMARK(BM_ResampleOurs)->Name("BM_ResampleOurs/1920x1080_to_350x196")->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_ResampleVips, default, 2.0)
    ->Name("BM_ResampleVips/1920x1080_to_350x196")
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_ResampleVips, exact, 0.0)
    ->Name("BM_ResampleVipsExact/1920x1080_to_350x196")
    ->MeasureProcessCPUTime();
BENCHMARK(BM_ResampleMagick)
    ->Name("BM_ResampleMagick/1920x1080_to_350x196")
    ->MeasureProcessCPUTime();

}  // namespace

}  // namespace lumo::gfx

// Takes --corpus=DIR (or the environment's LUMO_PICTURE_CORPUS) before
// Google Benchmark's own flags: the folder of pictures to decode, as
// bench/pictures/make_corpus.sh makes it.
int main(int argc, char** argv) {
  std::string corpus;
  if (const char* env = std::getenv("LUMO_PICTURE_CORPUS")) corpus = env;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--corpus=")) {
      corpus = std::string(arg.substr(9));
    } else {
      args.push_back(argv[i]);
    }
  }
  if (!corpus.empty()) lumo::gfx::RegisterCorpus(corpus);
  lumo::gfx::RegisterInMemory();
  int n = int(args.size());
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

#include "gfx/Png.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "PngWriter.h"
#include "RgbaFixtures.h"
#include "gfx/PngUnfilter.h"

namespace lumo::gfx {
namespace {

using ::testing::HasSubstr;
using namespace lumo::gfx::testing;
const Bytes& kSignature = kPngSignature;

Bitmap Decode(const Bytes& file) { return DecodePng(file); }

std::vector<uint32_t> Pixels(const Bitmap& b) { return {b.Pixels().begin(), b.Pixels().end()}; }

// A valid interlaced 16-bit RGBA picture of 9 x 7 with two IDATs and an
// ancillary chunk: the base for the corruption tests.
Bytes ValidPng() {
  Bytes raw;
  uint32_t seed = 12345;
  const int w = 9, h = 7;
  int row = 0;
  for (const auto& p : kAdam7) {
    const int pw = (w - p[0] + p[2] - 1) / p[2], ph = (h - p[1] + p[3] - 1) / p[3];
    for (int j = 0; j < ph; ++j, ++row) {
      raw.push_back(uint8_t(row % 5));  // every filter type
      for (int i = 0; i < pw * 8; ++i) {
        seed = seed * 1103515245u + 12345u;
        raw.push_back(uint8_t(seed >> 16));
      }
    }
  }
  const Bytes z = Compress(raw);
  const size_t half = z.size() / 2;
  return Concat({kSignature, Ihdr(w, h, 16, 6, 1), Chunk("tEXt", {'a', 0, 'b'}),
                 Chunk("IDAT", Bytes(z.begin(), z.begin() + half)),
                 Chunk("IDAT", Bytes(z.begin() + half, z.end())), Chunk("IEND", {})});
}

// Offset of the first chunk of `type` in a file (its length field).
size_t FindChunk(const Bytes& file, const std::string& type) {
  for (size_t pos = 8; pos + 8 <= file.size();) {
    const uint32_t len =
        (uint32_t{file[pos]} << 24) | (file[pos + 1] << 16) | (file[pos + 2] << 8) | file[pos + 3];
    if (std::equal(type.begin(), type.end(), file.begin() + pos + 4)) return pos;
    pos += 12 + size_t{len};
  }
  ADD_FAILURE() << "no chunk " << type;
  return 0;
}

// Recomputes the CRC of the chunk at `pos`, so a change inside it reaches the
// parser instead of failing the CRC check.
void FixCrc(Bytes& file, size_t pos) {
  const uint32_t len =
      (uint32_t{file[pos]} << 24) | (file[pos + 1] << 16) | (file[pos + 2] << 8) | file[pos + 3];
  if (pos + 12 + size_t{len} > file.size()) return;
  const uint32_t crc = uint32_t(crc32(0, file.data() + pos + 4, uInt(len + 4)));
  for (int i = 0; i < 4; ++i) file[pos + 8 + len + i] = uint8_t(crc >> (24 - 8 * i));
}

// ---------------------------------------------------------------------------
// Pixels: files that ImageMagick encoded or decoded, compared with its output.

std::filesystem::path FixtureDir() { return lumo::testing::FixturePath("png"); }

TEST(PngDecode, MatchesReferenceDecoderOnEveryTypeDepthAndLayout) {
  // Every colour type and depth, plain and Adam7 (also pictures smaller than
  // one Adam7 block), each filter type, tRNS keys and palette alpha, split and
  // empty IDATs, the tRNS / PLTE quirks, and files ImageMagick wrote itself.
  // NAME.rgba holds what ImageMagick decodes (make_fixtures.sh).
  ExpectFixturesMatch(FixtureDir(), ".png", Decode, [](const Bytes& png, const Bitmap& bmp) {
    ASSERT_GE(png.size(), 24u);
    EXPECT_EQ(uint32_t(bmp.Width()),
              (uint32_t{png[16]} << 24) | (png[17] << 16) | (png[18] << 8) | png[19]);
    EXPECT_EQ(uint32_t(bmp.Height()),
              (uint32_t{png[20]} << 24) | (png[21] << 16) | (png[22] << 8) | png[23]);
  });
}

// Small pictures written here, with the pixels they must give.
struct PixelCase {
  const char* name;
  uint8_t colorType, depth;
  uint32_t width;
  Bytes scanline;  // one row, filter byte first
  Bytes plte, trns;
  std::vector<uint32_t> want;
};

TEST(PngDecode, ConvertsSamplesToArgb) {
  const PixelCase cases[] = {
      {"grey 1",
       0,
       1,
       10,
       {0, 0b10110000, 0b01000000},
       {},
       {},
       {0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000, 0xFF000000, 0xFF000000,
        0xFF000000, 0xFF000000, 0xFFFFFFFF}},
      {"grey 2",
       0,
       2,
       5,
       {0, 0b00011011, 0b11000000},
       {},
       {},
       {0xFF000000, 0xFF555555, 0xFFAAAAAA, 0xFFFFFFFF, 0xFFFFFFFF}},
      {"grey 4", 0, 4, 3, {0, 0x05, 0xF0}, {}, {}, {0xFF000000, 0xFF555555, 0xFFFFFFFF}},
      // 16-bit colour: v / 257, truncated.
      {"grey 16",
       0,
       16,
       4,
       {0, 0x00, 0xFF, 0x01, 0x01, 0x01, 0x00, 0xFF, 0xFF},
       {},
       {},
       {0xFF000000, 0xFF010101, 0xFF000000, 0xFFFFFFFF}},
      // 16-bit alpha: rounded up, so 1 stays visible.
      {"grey+alpha 16",
       4,
       16,
       3,
       {0, 0x80, 0x00, 0x00, 0x01, 0x80, 0x00, 0x01, 0x02, 0xFF, 0xFE, 0xFE, 0xFF},
       {},
       {},
       {0x017F7F7F, 0x027F7F7F, 0xFFFEFEFE}},
      {"rgba 16",
       6,
       16,
       1,
       {0, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0x00, 0x00},
       {},
       {},
       {0x0012569A}},
      {"rgb 8", 2, 8, 2, {0, 1, 2, 3, 250, 251, 252}, {}, {}, {0xFF010203, 0xFFFAFBFC}},
      {"grey+alpha 8", 4, 8, 1, {0, 0x40, 0x80}, {}, {}, {0x80404040}},
      {"rgba 8", 6, 8, 1, {0, 1, 2, 3, 4}, {}, {}, {0x04010203}},
      // Palette: tRNS covers the first entries; index 3 lies beyond the
      // three-entry PLTE and decodes as opaque black.
      {"palette 2",
       3,
       2,
       4,
       {0, 0b00011011},
       {10, 20, 30, 40, 50, 60, 70, 80, 90},
       {0x33},
       {0x330A141E, 0xFF28323C, 0xFF46505A, 0xFF000000}},
      {"palette 8",
       3,
       8,
       3,
       {0, 1, 0, 200},
       {1, 2, 3, 4, 5, 6},
       {0, 0x80},
       {0x80040506, 0x00010203, 0xFF000000}},
      // tRNS colour keys match the raw sample at the file's depth.
      {"grey 2 key",
       0,
       2,
       4,
       {0, 0b00011011},
       {},
       {0, 2},
       {0xFF000000, 0xFF555555, 0x00AAAAAA, 0xFFFFFFFF}},
      {"grey 16 key is exact",
       0,
       16,
       2,
       {0, 0x12, 0x34, 0x12, 0x35},
       {},
       {0x12, 0x34},
       {0x00121212, 0xFF121212}},
      {"rgb 8 key",
       2,
       8,
       2,
       {0, 1, 2, 3, 1, 2, 4},
       {},
       {0, 1, 0, 2, 0, 3},
       {0x00010203, 0xFF010204}},
      {"rgb 16 key",
       2,
       16,
       2,
       {0, 0, 1, 0, 2, 0, 3, 0, 1, 0, 2, 0, 4},
       {},
       {0, 1, 0, 2, 0, 3},
       {0x00000000, 0xFF000000}},
      // A key beyond the depth matches nothing.
      {"grey 8 key out of range", 0, 8, 1, {0, 0x10}, {}, {0x01, 0x10}, {0xFF101010}},
  };
  for (const PixelCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes middle;
    if (!c.plte.empty()) middle = Chunk("PLTE", c.plte);
    if (!c.trns.empty()) middle = Concat({middle, Chunk("tRNS", c.trns)});
    const Bitmap bmp = Decode(Png(Ihdr(c.width, 1, c.depth, c.colorType), c.scanline, middle));
    EXPECT_EQ(bmp.Width(), int(c.width));
    EXPECT_EQ(bmp.Height(), 1);
    EXPECT_EQ(Pixels(bmp), c.want);
  }
}

TEST(PngDecode, AcceptsWhatCarriesNoPixels) {
  const Bytes rows = {0, 7, 0, 9};  // two rows of one 8-bit grey pixel
  const Bytes base = Png(Ihdr(1, 2, 8, 0), rows);
  const std::vector<uint32_t> want = {0xFF070707, 0xFF090909};
  EXPECT_EQ(Pixels(Decode(base)), want);

  Bytes trailing = base;  // bytes after IEND
  trailing.insert(trailing.end(), {'j', 'u', 'n', 'k', 0, 0xFF});
  EXPECT_EQ(Pixels(Decode(trailing)), want);

  Bytes z = Compress(rows);  // bytes after the zlib stream inside IDAT
  z.insert(z.end(), {1, 2, 3});
  EXPECT_EQ(Pixels(Decode(Concat({kSignature, Ihdr(1, 2, 8, 0), Chunk("IDAT", {}), Chunk("IDAT", z),
                                  Chunk("IEND", {})}))),
            want);

  // The largest side allowed.
  Bytes wide = {0};
  wide.resize(1 + 32768 / 8, 0xFF);
  EXPECT_EQ(Decode(Png(Ihdr(32768, 1, 1, 0), wide)).Width(), 32768);
}

// ---------------------------------------------------------------------------
// Refusals: every one a DecodeError naming the fault.

struct BadCase {
  const char* name;
  std::function<Bytes()> make;
  const char* message;
};

TEST(PngDecode, RefusesMalformedFiles) {
  const Bytes row = {0, 0};  // one grey 8 pixel
  const Bytes ihdr = Ihdr(1, 1, 8, 0);
  const Bytes idat = Chunk("IDAT", Compress(row));
  const Bytes iend = Chunk("IEND", {});
  auto withIhdr = [&](uint32_t w, uint32_t h, uint8_t depth, uint8_t type, uint8_t c, uint8_t f,
                      uint8_t i) {
    Bytes d;
    PutU32(d, w);
    PutU32(d, h);
    d.insert(d.end(), {depth, type, c, f, i});
    return Concat({kSignature, Chunk("IHDR", d), idat, iend});
  };
  auto editValid = [](std::function<void(Bytes&)> edit) {
    Bytes f = ValidPng();
    edit(f);
    return f;
  };
  const BadCase cases[] = {
      {"empty", [] { return Bytes{}; }, "bad signature"},
      {"not a PNG", [] { return Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}; },
       "bad signature"},
      {"signature only", [&] { return kSignature; }, "missing IHDR"},
      {"bad CRC in IHDR", [&] { return editValid([](Bytes& f) { f[8 + 8 + 3] ^= 1; }); },
       "bad CRC in chunk IHDR"},
      {"bad CRC in IDAT",
       [&] { return editValid([](Bytes& f) { f[FindChunk(f, "IDAT") + 10] ^= 0x40; }); },
       "bad CRC in chunk IDAT"},
      {"bad CRC in an ancillary chunk",
       [&] { return editValid([](Bytes& f) { f[FindChunk(f, "tEXt") + 8] ^= 1; }); },
       "bad CRC in chunk tEXt"},
      {"invalid chunk type",
       [&] {
         return Concat({kSignature, ihdr, Chunk("ID4T", {}), idat, iend});
       },
       "invalid chunk type"},
      {"chunk length beyond 2^31",
       [&] {
         return Concat({kSignature, ihdr, Bytes{0x80, 0, 0, 0, 't', 'E', 'X', 't'}});
       },
       "invalid length"},
      {"chunk longer than the file",
       [&] {
         return Concat({kSignature, ihdr, Bytes{0, 0, 0, 200, 't', 'E', 'X', 't', 1, 2}});
       },
       "chunk tEXt is truncated"},
      {"first chunk not IHDR",
       [&] {
         return Concat({kSignature, idat, ihdr, iend});
       },
       "missing IHDR"},
      {"IHDR too short",
       [&] {
         return Concat({kSignature, Chunk("IHDR", Bytes(12, 1)), idat, iend});
       },
       "not 13"},
      {"duplicate IHDR",
       [&] {
         return Concat({kSignature, ihdr, ihdr, idat, iend});
       },
       "duplicate IHDR"},
      {"zero width", [&] { return withIhdr(0, 1, 8, 0, 0, 0, 0); }, "invalid picture size"},
      {"zero height", [&] { return withIhdr(1, 0, 8, 0, 0, 0, 0); }, "invalid picture size"},
      {"width beyond 2^31", [&] { return withIhdr(0x80000000u, 1, 8, 0, 0, 0, 0); },
       "invalid picture size"},
      {"grey depth 3", [&] { return withIhdr(1, 1, 3, 0, 0, 0, 0); }, "invalid bit depth 3"},
      {"palette depth 16", [&] { return withIhdr(1, 1, 16, 3, 0, 0, 0); }, "invalid bit depth 16"},
      {"rgb depth 4", [&] { return withIhdr(1, 1, 4, 2, 0, 0, 0); }, "invalid bit depth 4"},
      {"grey+alpha depth 1", [&] { return withIhdr(1, 1, 1, 4, 0, 0, 0); }, "invalid bit depth 1"},
      {"colour type 1", [&] { return withIhdr(1, 1, 8, 1, 0, 0, 0); }, "invalid colour type 1"},
      {"colour type 7", [&] { return withIhdr(1, 1, 8, 7, 0, 0, 0); }, "invalid colour type 7"},
      {"compression method", [&] { return withIhdr(1, 1, 8, 0, 1, 0, 0); }, "compression method"},
      {"filter method", [&] { return withIhdr(1, 1, 8, 0, 0, 1, 0); }, "filter method"},
      {"interlace method", [&] { return withIhdr(1, 1, 8, 0, 0, 0, 2); }, "interlace method"},
      {"width above the limit", [&] { return withIhdr(32769, 1, 8, 0, 0, 0, 0); }, "too large"},
      {"height above the limit", [&] { return withIhdr(1, 32769, 8, 0, 0, 0, 0); }, "too large"},
      {"too many pixels", [&] { return withIhdr(8193, 8192, 8, 0, 0, 0, 0); }, "too large"},
      {"largest IHDR size", [&] { return withIhdr(0x7FFFFFFF, 0x7FFFFFFF, 16, 6, 0, 0, 0); },
       "too large"},
      // 256 MiB of pixels announced by a file of a few dozen bytes: refused
      // from the sizes alone, before any allocation.
      {"largest allowed size, tiny data", [&] { return withIhdr(32768, 2048, 8, 0, 0, 0, 0); },
       "compressed bytes for"},
      {"palette without PLTE", [&] { return Png(Ihdr(1, 1, 8, 3), row); }, "missing PLTE"},
      {"PLTE not a multiple of 3",
       [&] {
         return Png(Ihdr(1, 1, 8, 3), row, Chunk("PLTE", {1, 2, 3, 4}));
       },
       "PLTE has invalid length"},
      {"PLTE of 257 entries",
       [&] { return Png(Ihdr(1, 1, 8, 3), row, Chunk("PLTE", Bytes(3 * 257))); }, "invalid length"},
      {"empty PLTE", [&] { return Png(Ihdr(1, 1, 8, 3), row, Chunk("PLTE", {})); },
       "invalid length"},
      {"duplicate PLTE",
       [&] {
         return Png(Ihdr(1, 1, 8, 3), row,
                    Concat({Chunk("PLTE", {1, 2, 3}), Chunk("PLTE", {1, 2, 3})}));
       },
       "duplicate PLTE"},
      {"PLTE after IDAT",
       [&] {
         return Concat({kSignature, Ihdr(1, 1, 8, 3), idat, Chunk("PLTE", {1, 2, 3}), iend});
       },
       "PLTE after IDAT"},
      {"no IDAT",
       [&] {
         return Concat({kSignature, ihdr, iend});
       },
       "missing IDAT"},
      {"no IEND",
       [&] {
         return Concat({kSignature, ihdr, idat});
       },
       "missing IEND"},
      {"IDATs apart",
       [&] {
         const Bytes z = Compress(row);
         return Concat({kSignature, ihdr, Chunk("IDAT", Bytes(z.begin(), z.begin() + 3)),
                        Chunk("tEXt", {'a', 0}), Chunk("IDAT", Bytes(z.begin() + 3, z.end())),
                        iend});
       },
       "not consecutive"},
      {"unknown critical chunk",
       [&] {
         return Concat({kSignature, ihdr, Chunk("ABCD", {}), idat, iend});
       },
       "unknown critical chunk ABCD"},
      {"filter type 5",
       [&] {
         return Png(ihdr, {5, 0});
       },
       "invalid filter type 5"},
      {"too little image data", [&] { return Png(Ihdr(1, 2, 8, 0), row); }, "too short"},
      {"too much image data",
       [&] {
         return Png(ihdr, {0, 0, 0});
       },
       "longer than the picture"},
      {"too little data, interlaced", [&] { return Png(Ihdr(3, 3, 8, 0, 1), Bytes(8, 0)); },
       "too short"},
      {"zlib stream cut short",
       [&] {
         const Bytes z = Compress(Bytes(200, 0));
         return Concat(
             {kSignature, Ihdr(199, 1, 8, 0), Chunk("IDAT", Bytes(z.begin(), z.end() - 6)), iend});
       },
       "corrupt or truncated image data"},
      {"bad zlib header",
       [&] {
         return Concat({kSignature, ihdr, Chunk("IDAT", {0x78, 0x00, 1, 2}), iend});
       },
       "corrupt or truncated image data"},
      {"bad deflate data",
       [&] {
         return Concat(
             {kSignature, ihdr, Chunk("IDAT", {0x78, 0x9C, 0xFF, 0xFF, 0xFF, 0xFF}), iend});
       },
       "corrupt or truncated image data"},
      {"bad Adler-32",
       [&] {
         Bytes z = Compress(row);
         z.back() ^= 1;
         return Concat({kSignature, ihdr, Chunk("IDAT", z), iend});
       },
       "corrupt or truncated image data"},
      {"preset dictionary",
       [&] {
         Bytes z = {0x78, 0xBB, 0, 0, 0, 1};  // FDICT set, valid header check
         return Concat({kSignature, ihdr, Chunk("IDAT", z), iend});
       },
       "corrupt or truncated image data"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = c.make();
    try {
      Decode(file);
      ADD_FAILURE() << "decoded";
    } catch (const DecodeError& e) {
      EXPECT_THAT(e.what(), HasSubstr("PNG: "));
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
  }
}

// A caller's limit tightens the default one; it cannot loosen it.
TEST(PngDecode, AppliesTheCallersSizeLimit) {
  const Bytes file = ValidPng();  // 9 x 7
  struct LimitCase {
    PictureLimits limits;
    bool decodes;
  } cases[] = {
      {{9, 63}, true},
      {{8, 63}, false},
      {{9, 62}, false},
      {{1u << 20, 1u << 30}, true},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.limits.maxSide) + " a side, " +
                 std::to_string(c.limits.maxPixels) + " in all");
    if (c.decodes) {
      EXPECT_EQ(DecodePng(file, c.limits).Width(), 9);
    } else {
      EXPECT_THROW(DecodePng(file, c.limits), DecodeError);
    }
  }
  // 40000 pixels a side stays refused under a limit far above the default.
  const Bytes wide = Png(Ihdr(40000, 1, 8, 0), Bytes(40001, 0));
  try {
    DecodePng(wide, {1u << 20, uint64_t{1} << 40});
    ADD_FAILURE() << "decoded";
  } catch (const DecodeError& e) {
    EXPECT_THAT(e.what(), HasSubstr("too large (limit 32768 pixels a side"));
  }
}

TEST(PngDecode, RefusesEveryTruncation) {
  const Bytes file = ValidPng();
  ASSERT_NO_THROW(Decode(file));
  for (size_t n = 0; n < file.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_THROW(Decode(Bytes(file.begin(), file.begin() + n)), DecodeError);
  }
}

// Deterministic mutations of a valid file: bit flips, byte runs, length and
// IHDR changes, with and without the CRC made right again (so that the change
// gets past the CRC check into the parser, the inflater and the filters).
// Each decode either succeeds or throws DecodeError; the sanitizers watch the
// memory.
TEST(PngDecode, SurvivesMutatedFiles) {
  const Bytes base = ValidPng();
  const Bytes palette =
      Png(Ihdr(7, 5, 4, 3, 1), Bytes(100, 0x31), Chunk("PLTE", {1, 2, 3, 4, 5, 6}));
  uint32_t seed = 2463534242u;
  auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return seed;
  };
  int decoded = 0, refused = 0;
  for (int iter = 0; iter < 4000; ++iter) {
    Bytes f = (iter % 4 == 3) ? palette : base;
    const int edits = 1 + int(next() % 4);
    for (int e = 0; e < edits; ++e) {
      const size_t pos = next() % f.size();
      switch (next() % 5) {
        case 0:
          f[pos] ^= uint8_t(1u << (next() % 8));
          break;
        case 1:
          f[pos] = uint8_t(next());
          break;
        case 2:
          f.erase(f.begin() + pos, f.begin() + std::min(f.size(), pos + 1 + next() % 16));
          break;
        case 3:
          f.insert(f.begin() + pos, uint8_t(next()));
          break;
        case 4:
          f[std::min<size_t>(f.size() - 1, 16 + next() % 13)] = uint8_t(next());
          break;  // IHDR
      }
      if (f.empty()) f.push_back(0);
    }
    if (iter % 2 == 0) {  // make every CRC right again
      for (size_t pos = 8; pos + 12 <= f.size();) {
        const uint32_t len =
            (uint32_t{f[pos]} << 24) | (f[pos + 1] << 16) | (f[pos + 2] << 8) | f[pos + 3];
        if (len > f.size()) break;
        FixCrc(f, pos);
        pos += 12 + size_t{len};
      }
    }
    try {
      Decode(f);
      ++decoded;
    } catch (const DecodeError&) {
      ++refused;
    } catch (const std::exception& e) {
      ADD_FAILURE() << "iteration " << iter << ": unexpected " << e.what();
    }
  }
  // Both outcomes must have occurred, or the mutations never reached the pixels.
  EXPECT_GT(decoded, 0);
  EXPECT_GT(refused, 0);
}

// Random filtered scanlines of exactly the right length in a valid zlib
// stream: every filter type over any bytes, every colour type and depth,
// plain and interlaced, decodes, and the sanitizers see no access outside the
// buffers.
TEST(PngDecode, DecodesArbitraryScanlineBytes) {
  const uint8_t combos[][2] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
                               {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
  const int channels[] = {1, 0, 3, 1, 2, 0, 4};
  const uint32_t whole[1][4] = {{0, 0, 1, 1}};
  uint32_t seed = 99;
  auto random = [&seed] { return uint8_t((seed = seed * 69069u + 1) >> 24); };
  for (const auto& [type, depth] : combos) {
    for (uint8_t interlace = 0; interlace < 2; ++interlace) {
      for (uint32_t w : {1u, 5u, 17u}) {
        const uint32_t h = 11;
        SCOPED_TRACE(::testing::Message() << "type " << int(type) << " depth " << int(depth)
                                          << " width " << w << (interlace ? " interlaced" : ""));
        Bytes raw;
        for (const auto& p : interlace ? std::span<const uint32_t[4]>(kAdam7)
                                       : std::span<const uint32_t[4]>(whole)) {
          if (p[0] >= w || p[1] >= h) continue;
          const uint32_t pw = (w - p[0] + p[2] - 1) / p[2], ph = (h - p[1] + p[3] - 1) / p[3];
          const size_t rowBytes = (size_t{pw} * channels[type] * depth + 7) / 8;
          for (uint32_t j = 0; j < ph; ++j) {
            raw.push_back(random() % 5);
            for (size_t i = 0; i < rowBytes; ++i) raw.push_back(random());
          }
        }
        // Seven palette entries: the 4- and 8-bit files also index beyond them.
        const Bytes middle = type == 3 ? Chunk("PLTE", Bytes(3 * 7, 0x5A)) : Bytes{};
        const Bitmap bmp = Decode(Png(Ihdr(w, h, depth, type, interlace), raw, middle));
        EXPECT_EQ(bmp.Width(), int(w));
        EXPECT_EQ(bmp.Height(), int(h));
      }
    }
  }
}

// ---------------------------------------------------------------------------
// The SSE2 row un-filtering code against the portable code.

// Makes UnfilterRow run `code` while it lives, then what ran before.
class UseUnfilterCode {
 public:
  explicit UseUnfilterCode(UnfilterCode code) : before_(SetUnfilterCode(code)) {}
  ~UseUnfilterCode() { SetUnfilterCode(before_); }
  UseUnfilterCode(const UseUnfilterCode&) = delete;
  UseUnfilterCode& operator=(const UseUnfilterCode&) = delete;

 private:
  UnfilterCode before_;
};

Bytes UnfilterWith(UnfilterCode code, uint8_t type, Bytes row, const Bytes& prev, size_t bpp) {
  UseUnfilterCode use(code);
  EXPECT_TRUE(UnfilterRow(type, row.data(), prev.data(), row.size(), bpp));
  return row;
}

TEST(PngUnfilter, FastAndPortableCodeAgreeOnEveryFilterAndPixelSize) {
  if (FastestUnfilterCode() == UnfilterCode::kPortable) GTEST_SKIP() << "no SSE2 here";
  // Half the bytes from the extremes, so that the Paeth distances tie and the
  // sums wrap often. Rows of exactly their length: under ASan a read past the
  // last pixel (the 3-byte pixels' last one is read differently) is caught.
  uint32_t seed = 5;
  auto random = [&seed] { return (seed = seed * 69069u + 1) >> 24; };
  const uint8_t extremes[] = {0, 1, 2, 127, 128, 129, 253, 254, 255};
  auto bytes = [&](size_t n) {
    Bytes b(n);
    for (auto& x : b) x = uint8_t(random() % 2 ? random() : extremes[random() % 9]);
    return b;
  };
  for (size_t bpp : {1, 2, 3, 4, 6, 8}) {
    for (size_t pixels : {1, 2, 3, 5, 16, 17, 64}) {
      for (int round = 0; round < 20; ++round) {
        const Bytes row = bytes(bpp * pixels), prev = bytes(bpp * pixels);
        for (uint8_t type = 0; type <= 4; ++type) {
          SCOPED_TRACE(::testing::Message() << "filter " << int(type) << ", " << bpp
                                            << " bytes a pixel, " << pixels << " pixels");
          ASSERT_EQ(UnfilterWith(UnfilterCode::kSse2, type, row, prev, bpp),
                    UnfilterWith(UnfilterCode::kPortable, type, row, prev, bpp));
        }
      }
    }
  }
  Bytes row = {1, 2, 3};
  EXPECT_FALSE(UnfilterRow(5, row.data(), row.data(), 3, 3));
  EXPECT_EQ(row, (Bytes{1, 2, 3}));
}

TEST(PngUnfilter, FastAndPortableCodeDecodeEveryTestPictureAlike) {
  if (FastestUnfilterCode() == UnfilterCode::kPortable) GTEST_SKIP() << "no SSE2 here";
  // The decoder's fixtures, the fuzz seeds, the skin and the sandbox's banners.
  using lumo::testing::SourcePath;
  int decoded = 0;
  for (const std::filesystem::path& dir :
       {FixtureDir(), SourcePath("tests/fuzz/corpus/png"), SourcePath("launcher/resources/art"),
        SourcePath("tools/sandbox/fixtures/banners")}) {
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (entry.path().extension() != ".png") continue;
      SCOPED_TRACE(entry.path().string());
      const Bytes file = lumo::testing::ReadFileBytes<Bytes>(entry.path());
      auto decode = [&file](UnfilterCode code) -> std::string {
        UseUnfilterCode use(code);
        try {
          const Bitmap bmp = Decode(file);
          return std::to_string(bmp.Width()) + "x" + std::to_string(bmp.Height()) + ":" +
                 std::string(reinterpret_cast<const char*>(bmp.Pixels().data()),
                             bmp.Pixels().size() * 4);
        } catch (const DecodeError& e) {
          return std::string("refused: ") + e.what();
        }
      };
      const std::string fast = decode(UnfilterCode::kSse2);
      EXPECT_TRUE(fast == decode(UnfilterCode::kPortable)) << "the two codes decode differently";
      decoded += !fast.starts_with("refused");
    }
  }
  EXPECT_GT(decoded, 100);
}

}  // namespace
}  // namespace lumo::gfx

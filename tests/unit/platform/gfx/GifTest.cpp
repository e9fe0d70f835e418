/*
 * Builds GIF files in memory with Gif() and checks what DecodeGif makes of them: exact ARGB
 * pixels, or a DecodeError with a given text. Images are described as GifImage values, which the
 * writer turns into bytes without checking them, so one helper yields both valid and broken input.
 * One test instead compares stored fixtures with reference pixels. The tests share only constants
 * and small builders, so they can run in any order, but the broken-file test patches bytes at
 * offsets that depend on the writer's exact layout.
 */
#include "gfx/Gif.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GifWriter.h"
#include "RgbaFixtures.h"

namespace lumo::gfx {
namespace {

using ::testing::HasSubstr;
using namespace lumo::gfx::testing;

// Copies the pixels into a vector so that a whole picture can be compared with an expected list,
// row by row from the top left.
std::vector<uint32_t> Pixels(const Bitmap& b) { return {b.Pixels().begin(), b.Pixels().end()}; }

constexpr uint32_t kNone = 0;  // a screen pixel the image does not cover
const std::vector<Rgb> kColours = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
// Pixels are 0xAARRGGBB. The names follow the order of kColours, so index 0 must decode to R, 1 to
// G, 2 to B and 3 to W.
constexpr uint32_t R = 0xFFFF0000, G = 0xFF00FF00, B = 0xFF0000FF, W = 0xFFFFFFFF;

// ---------------------------------------------------------------------------
// Files ImageMagick encoded, against the pixels it decodes.

TEST(GifDecode, MatchesImageMagickOnItsOwnFiles) {
  ExpectFixturesMatch(lumo::testing::FixturePath("gif"), ".gif",
                      [](const GifBytes& f) { return DecodeGif(f); });
}

// ---------------------------------------------------------------------------
// The image on its logical screen.

struct LayoutCase {
  const char* name;
  int screenWidth, screenHeight;
  GifImage image;
  // The bitmap size expected, which is the screen size except when the screen is 0 x 0.
  int width, height;
  std::vector<uint32_t> pixels;
};

TEST(GifDecode, LaysTheImageOnTheScreen) {
  // In the cut-off case the image starts at (1, 1) on a 3 x 2 screen, so only indices 0 and 1 of
  // its first row land, in the last two columns. The 0 x 0 screen grows to left + width = 3. The
  // interlaced data holds rows 0 and 8, then 4, then 2 and 6, then the odd rows, hence the index
  // runs of 2, 1, 2 and 5.
  const LayoutCase cases[] = {
      {"at an offset, the rest transparent",
       6,
       4,
       {.left = 2, .top = 1, .width = 3, .height = 2, .indices = {0, 1, 2, 3, 0, 1}},
       6,
       4,
       {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, R,     G,     B,     kNone,
        kNone, kNone, W,     R,     G,     kNone, kNone, kNone, kNone, kNone, kNone, kNone}},
      {"reaching past the screen: cut off",
       3,
       2,
       {.left = 1, .top = 1, .width = 3, .height = 2, .indices = {0, 1, 2, 3, 0, 1}},
       3,
       2,
       {kNone, kNone, kNone, kNone, R, G}},
      {"entirely off the screen",
       2,
       2,
       {.left = 5, .top = 0, .width = 1, .height = 1, .indices = {0}},
       2,
       2,
       {kNone, kNone, kNone, kNone}},
      {"screen of 0 x 0: the image's extent",
       0,
       0,
       {.left = 1, .top = 0, .width = 2, .height = 1, .indices = {3, 2}},
       3,
       1,
       {kNone, W, B}},
      {"interlaced rows back in order",
       1,
       10,
       {.width = 1, .height = 10, .indices = {0, 0, 1, 2, 2, 3, 3, 3, 3, 3}, .interlaced = true},
       1,
       10,
       {R, W, B, W, G, W, B, W, R, W}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bitmap bmp = DecodeGif(Gif(c.screenWidth, c.screenHeight, kColours, {c.image}));
    EXPECT_EQ(c.width, bmp.Width());
    EXPECT_EQ(c.height, bmp.Height());
    EXPECT_EQ(c.pixels, Pixels(bmp));
  }
}

// One image is changed step by step, so the order of the checks matters: the last one still has
// the local table set before it.
TEST(GifDecode, LocalTableAndTransparency) {
  GifImage image{.width = 4, .height = 1, .indices = {0, 1, 2, 1}};
  // Only the global table.
  EXPECT_EQ((std::vector<uint32_t>{R, G, B, G}), Pixels(DecodeGif(Gif(4, 1, kColours, {image}))));
  // A local table wins; a transparent index keeps its colour with alpha 0.
  image.local = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  image.transparent = 1;
  EXPECT_EQ((std::vector<uint32_t>{0xFF010203, 0x00040506, 0xFF070809, 0x00040506}),
            Pixels(DecodeGif(Gif(4, 1, kColours, {image}))));
  // Only the local table.
  EXPECT_EQ(0xFF070809, DecodeGif(Gif(4, 1, {}, {image})).At(2, 0));
}

TEST(GifDecode, OnlyTheFirstImage) {
  const GifImage first{.width = 2, .height = 1, .indices = {0, 1}};
  // Drawing this image too would replace both pixels, and its transparent index sits in an
  // extension after the first image, so neither may affect the result.
  const GifImage second{.width = 2, .height = 1, .indices = {2, 3}, .transparent = 2};
  EXPECT_EQ((std::vector<uint32_t>{R, G}), Pixels(DecodeGif(Gif(2, 1, kColours, {first, second}))));
}

// ---------------------------------------------------------------------------
// LZW: every code size, growth to 12 bits, clears and full tables.

TEST(GifDecode, LzwRoundTrips) {
  struct Case {
    const char* name;
    // Also sets the palette size, 1 << minCodeSize. The stream starts one bit wider to fit the
    // clear and end codes, so size 2 begins with 3-bit codes.
    int minCodeSize;
    LzwOptions lzw;
  };
  const Case cases[] = {
      {"2-bit codes, a clear when the table is full", 2, {}},
      {"2-bit codes, the full table kept", 2, {.keepFullTable = true}},
      {"2-bit codes, early clears", 2, {.clearEvery = 7}},
      {"5-bit codes", 5, {}},
      {"8-bit codes, the full table kept", 8, {.keepFullTable = true}},
      {"8-bit codes, a clear after every code", 8, {.clearEvery = 1}},
  };
  const int w = 173, h = 131;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Red equals the index, so no two entries match and any wrongly decoded index shows up as a
    // wrong pixel.
    const int colours = 1 << c.minCodeSize;
    std::vector<Rgb> table;
    for (int i = 0; i < colours; ++i)
      table.push_back({uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
    // Noise, runs of one index (codes used as soon as they are made) and
    // repeats, so that long strings and the full table both occur.
    std::vector<uint8_t> indices;
    // A fixed seed gives the same indices on every run, so a failure can be repeated.
    uint32_t seed = 99;
    while (indices.size() < size_t(w) * h) {
      seed = seed * 1103515245u + 12345u;
      const uint8_t v = uint8_t((seed >> 16) % colours);
      // About one draw in five becomes a run of 0 to 39 equal indices; a length of 0 adds nothing
      // and the loop simply draws again.
      const int run = (seed >> 8) % 5 == 0 ? int(seed % 40) : 1;
      for (int i = 0; i < run; ++i) indices.push_back(v);
    }
    // The last run may overshoot, so the excess is cut to match the image size exactly.
    indices.resize(size_t(w) * h);
    const GifImage image{
        .width = w, .height = h, .indices = indices, .minCodeSize = c.minCodeSize, .lzw = c.lzw};
    const Bitmap bmp = DecodeGif(Gif(w, h, table, {image}));
    for (size_t i = 0; i < indices.size(); ++i) {
      const Rgb& rgb = table[indices[i]];
      // ASSERT stops at the first wrong pixel, since one bad code would usually spoil thousands
      // after it.
      ASSERT_EQ(Argb(255, rgb[0], rgb[1], rgb[2]), bmp.Pixels()[i]) << "pixel " << i;
    }
  }
}

// ---------------------------------------------------------------------------
// Broken files.

GifBytes Valid() {
  // A small file that decodes, used as the base for patched and truncated copies. Its four-colour
  // global table takes 12 bytes, which the offsets below rely on.
  return Gif(5, 3, kColours,
             {{.width = 5, .height = 3, .indices = {0, 1, 2, 3, 0, 0, 0, 0, 1, 1, 3, 3, 3, 2, 2}}});
}

// Wraps hand-made LZW bytes in an otherwise valid file whose screen and image have the same size,
// so the fault lies in the data or the code size.
GifBytes WithData(GifBytes data, int minCodeSize = 2, int width = 3, int height = 1) {
  return Gif(width, height, kColours,
             {{.width = width, .height = height, .minCodeSize = minCodeSize, .data = data}});
}

TEST(GifDecode, RefusesBrokenFiles) {
  struct Case {
    const char* name;
    GifBytes file;
    const char* message;
  };
  GifBytes unknownBlock = Valid();
  // The header and screen descriptor take 13 bytes and the colour table 12, so the extension
  // starts at byte 25. 0x99 is the 153 in the expected message.
  unknownBlock[13 + 12] = 0x99;  // the application extension's introducer
  GifBytes zeroSize = Valid();
  // The extension is 19 bytes long, so the image descriptor starts at byte 44 and its
  // little-endian width lies at offsets 5 and 6 within it.
  zeroSize[13 + 12 + 19 + 5] = 0;  // image width
  zeroSize[13 + 12 + 19 + 6] = 0;
  // With minimum code size 2, code 4 clears, 5 ends and 6 is the first free entry, all 3 bits
  // wide. After 4 and 1 the next entry is 6, so 7 cannot exist yet; right after a clear there is
  // no previous string, so even 6 is invalid. Index 5 can be written for a two-entry table because
  // the image keeps the default code size of 8.
  const Case cases[] = {
      {"not a GIF", {'G', 'I', 'F', '8', '8', 'a', 0, 0}, "not a GIF file"},
      {"unknown block", unknownBlock, "unknown block type 153"},
      {"no image before the trailer", Gif(4, 4, kColours, {}), "holds no image"},
      {"no colour table", Gif(1, 1, {}, {{.width = 1, .height = 1, .indices = {0}}}),
       "no colour table"},
      {"index beyond the table",
       Gif(2, 1, {{1, 1, 1}, {2, 2, 2}}, {{.width = 2, .height = 1, .indices = {1, 5}}}),
       "pixel index 5 is beyond the colour table of 2 entries"},
      {"minimum code size 1", WithData({0}, 1), "minimum code size 1"},
      {"minimum code size 9", WithData({0}, 9), "minimum code size 9"},
      {"end code before the last pixel", WithData(PackCodes({{4, 3}, {1, 3}, {2, 3}, {5, 3}})),
       "image data ends after 2 of 3 pixels"},
      {"data runs out before the last pixel", WithData(PackCodes({{4, 3}, {1, 3}})),
       "image data ends after"},
      {"code beyond the next entry", WithData(PackCodes({{4, 3}, {1, 3}, {7, 3}})),
       "LZW code 7 is beyond the table (next entry 6)"},
      {"a table code right after a clear", WithData(PackCodes({{4, 3}, {6, 3}})),
       "LZW code 6 is beyond the table"},
      {"screen too large", Gif(40000, 2, kColours, {{.width = 1, .height = 1, .indices = {0}}}),
       "too large"},
      {"empty image", zeroSize, "is empty"},
      {"data far too short for the image", WithData({0x44, 0x01}, 2, 30000, 2000),
       "too short for 30000 x 2000 pixels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      DecodeGif(c.file);
      // Reached only if nothing was thrown. An exception of another type is not caught here and
      // fails the test as well.
      ADD_FAILURE() << "decoded";
    } catch (const DecodeError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
      EXPECT_THAT(e.what(), ::testing::StartsWith("GIF: "));
    }
  }
}

TEST(GifDecode, EveryTruncationIsAnError) {
  const GifBytes file = Valid();
  // Everything up to the image data's terminator is needed; the trailer is not.
  for (size_t cut = 0; cut + 1 < file.size(); ++cut) {
    // The loop stops one short of dropping just the trailer, because that cut must still decode.
    EXPECT_THROW(DecodeGif(GifBytes(file.begin(), file.begin() + long(cut))), DecodeError)
        << "cut at " << cut;
  }
  // Without its last byte, the 0x3B trailer, the file must give the same bitmap as the whole one.
  EXPECT_EQ(DecodeGif(file), DecodeGif(GifBytes(file.begin(), file.end() - 1)));
}

}  // namespace
}  // namespace lumo::gfx

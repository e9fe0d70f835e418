/*
 * Checks DecodeJpeg against stored fixtures, against CMYK pictures encoded on the spot by
 * EncodeJpeg, and against damaged input. The damaged files are mostly copies of a good fixture,
 * cut short or patched at offsets found with FindMarker. Good input must give the expected pixels,
 * while bad input must raise a DecodeError; nothing is shared between tests except the fixture
 * files, which are only read.
 */
#include "gfx/Jpeg.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "JpegWriter.h"
#include "RgbaFixtures.h"

namespace lumo::gfx {
namespace {

using ::testing::HasSubstr;
using namespace lumo::gfx::testing;
using Bytes = std::vector<uint8_t>;

Bytes Fixture(const std::string& name) { return lumo::testing::ReadFixture<Bytes>("jpeg/" + name); }

// Baseline and progressive, every subsampling, greyscale and CMYK, as
// ImageMagick writes them, against the pixels it decodes (through libjpeg's
// defaults as well, so they must agree exactly).
TEST(JpegDecode, MatchesImageMagickOnItsOwnFiles) {
  ExpectFixturesMatch(lumo::testing::FixturePath("jpeg"), ".jpg",
                      [](const Bytes& f) { return DecodeJpeg(f); });
}

// Stored values are inverted, so 255 means no ink and each colour is ink * K / 255. The third
// square, {255, 128, 0, 128}, should therefore give about 128, 64 and 0.
TEST(JpegDecode, CmykAndYcckAreAdobeInverted) {
  // Four flat 16 x 16 squares, so that subsampling keeps them flat.
  const uint8_t inks[4][4] = {
      {255, 255, 255, 255}, {200, 100, 50, 255}, {255, 128, 0, 128}, {30, 60, 90, 200}};
  const int w = 32, h = 32;
  Bytes cmyk(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Picks the square from a 2 x 2 grid: x = 5, y = 20 gives 1 * 2 + 0 = 2, the lower left one.
      const uint8_t* ink = inks[(y / 16) * 2 + x / 16];
      std::copy(ink, ink + 4, cmyk.begin() + (size_t(y) * w + x) * 4);
    }
  }
  // The input is CMYK both times; for YCCK libjpeg converts it while encoding, so both files must
  // decode to the same colours.
  for (J_COLOR_SPACE stored : {JCS_CMYK, JCS_YCCK}) {
    SCOPED_TRACE(stored == JCS_CMYK ? "CMYK" : "YCCK");
    const Bitmap bmp = DecodeJpeg(EncodeJpeg(cmyk, w, h, 4, JCS_CMYK, 100, stored));
    for (int square = 0; square < 4; ++square) {
      const uint8_t* ink = inks[square];
      // Samples the centre of the square, (24, 24) for square 3, away from its edges.
      const uint32_t p = bmp.At((square % 2) * 16 + 8, (square / 2) * 16 + 8);
      EXPECT_EQ(255, AlphaOf(p));
      // The tolerance covers rounding in the lossy coding and the colour conversion.
      EXPECT_NEAR(ink[0] * ink[3] / 255.0, RedOf(p), 2.5) << "square " << square;
      EXPECT_NEAR(ink[1] * ink[3] / 255.0, GreenOf(p), 2.5) << "square " << square;
      EXPECT_NEAR(ink[2] * ink[3] / 255.0, BlueOf(p), 2.5) << "square " << square;
    }
  }
}

TEST(JpegDecode, EveryTruncationIsAnError) {
  for (const char* name : {"baseline_420.jpg", "progressive_444.jpg", "cmyk.jpg"}) {
    SCOPED_TRACE(name);
    const Bytes file = Fixture(name);
    // Steps of 7 bytes keep the number of decodes down while still cutting in headers and coded
    // data.
    for (size_t cut = 0; cut < file.size(); cut += 7) {
      EXPECT_THROW(DecodeJpeg(Bytes(file.begin(), file.begin() + long(cut))), DecodeError)
          << "cut at " << cut;
    }
    // Without the end-of-image marker only.
    EXPECT_THROW(DecodeJpeg(Bytes(file.begin(), file.end() - 2)), DecodeError);
  }
}

// Offset of the first marker FF <code> in `file`.
size_t FindMarker(const Bytes& file, uint8_t code) {
  for (size_t i = 0; i + 1 < file.size(); ++i) {
    if (file[i] == 0xFF && file[i + 1] == code) return i;
  }
  // Records a failure but lets the caller go on with offset 0.
  ADD_FAILURE() << "no marker " << int(code);
  return 0;
}

TEST(JpegDecode, RefusesBrokenFiles) {
  const Bytes base = Fixture("baseline_420.jpg");
  Bytes markerInData = base;
  const size_t scan = FindMarker(base, 0xDA);
  // Forty bytes on is past the scan header, which takes 14 bytes with its marker for three
  // components. FF D9 is the end-of-image marker, so the data stops early.
  markerInData[scan + 40] = 0xFF;  // a marker where entropy-coded data belongs
  markerInData[scan + 41] = 0xD9;
  Bytes huge = base;
  const size_t sof = FindMarker(base, 0xC0);
  // After the two marker bytes come a 2-byte length and a 1-byte precision, so the height is at 5
  // and the width at 7, both big-endian: 0x9C40 is 40000.
  for (size_t i : {sof + 5, sof + 7}) {  // height and width: 40000
    huge[i] = 0x9C;
    huge[i + 1] = 0x40;
  }
  Bytes noImage = base;
  // Keeps the headers before the scan and closes the file with an end marker, so there is a size
  // but no coded data.
  noImage.resize(scan);
  noImage.insert(noImage.end(), {0xFF, 0xD9});
  struct Case {
    const char* name;
    Bytes file;
    const char* message;
  };
  const Case cases[] = {
      {"not a JPEG", {0xFF, 0xD8, 0x00, 0x01}, "not a JPEG file"},
      {"a marker inside the coded data", markerInData, "JPEG data"},
      {"too large", huge, "picture of 40000 x 40000 pixels is too large"},
      {"no scan", noImage, "JPEG: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      DecodeJpeg(c.file);
      // Reached only when the decoder accepted the broken file.
      ADD_FAILURE() << "decoded";
    } catch (const DecodeError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
      EXPECT_THAT(e.what(), ::testing::StartsWith("JPEG: "));
    }
  }
}

}  // namespace
}  // namespace lumo::gfx

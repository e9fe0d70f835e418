// Fixture pictures with the pixels a reference decoder gives for them: each
// NAME.EXT beside NAME.rgba (8-bit R, G, B, A per pixel, rows top to bottom),
// written by the make_fixtures.sh of its folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "gfx/Bitmap.h"

namespace lumo::gfx::testing {

// Decodes every NAME`extension` in `dir` and expects exactly the pixels of
// its NAME.rgba; `check`, when given, looks at each file and its bitmap too.
inline void ExpectFixturesMatch(
    const std::filesystem::path& dir, const std::string& extension,
    const std::function<Bitmap(const std::vector<uint8_t>&)>& decode,
    const std::function<void(const std::vector<uint8_t>&, const Bitmap&)>& check = {}) {
  int checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != extension) continue;
    SCOPED_TRACE(entry.path().filename().string());
    using lumo::testing::ReadFileBytes;
    const auto file = ReadFileBytes<std::vector<uint8_t>>(entry.path());
    const auto rgba = ReadFileBytes<std::vector<uint8_t>>(
        std::filesystem::path(entry.path()).replace_extension(".rgba"));
    const Bitmap bmp = decode(file);
    if (check) check(file, bmp);
    ASSERT_EQ(rgba.size(), bmp.Pixels().size() * 4);
    for (size_t i = 0; i < bmp.Pixels().size(); ++i) {
      const uint32_t want = Argb(rgba[4 * i + 3], rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2]);
      if (bmp.Pixels()[i] != want) {
        ADD_FAILURE() << "pixel " << i % bmp.Width() << "," << i / bmp.Width() << ": got "
                      << std::hex << bmp.Pixels()[i] << ", want " << want;
        break;
      }
    }
    ++checked;
  }
  EXPECT_GT(checked, 0) << "no " << extension << " fixtures in " << dir;
}

}  // namespace lumo::gfx::testing

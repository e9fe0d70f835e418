// A small GIF writer for tests and benchmarks: an LZW coder with the choices
// a decoder must follow (early clears, a full table kept without a clear),
// a writer of hand-picked codes for broken streams, and the file layout. It
// writes what it is given; nothing is checked, so it also makes broken files.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace lumo::gfx::testing {

using GifBytes = std::vector<uint8_t>;
using Rgb = std::array<uint8_t, 3>;

struct LzwOptions {
  int clearEvery = 0;          // emit a clear code after this many codes (0: never early)
  bool keepFullTable = false;  // when the table is full, go on without a clear
};

// Codes with their widths, packed least significant bit first.
inline GifBytes PackCodes(const std::vector<std::pair<int, int>>& codes) {
  GifBytes out;
  uint32_t bits = 0;
  int count = 0;
  for (auto [code, width] : codes) {
    bits |= uint32_t(code) << count;
    count += width;
    while (count >= 8) {
      out.push_back(uint8_t(bits));
      bits >>= 8;
      count -= 8;
    }
  }
  if (count > 0) out.push_back(uint8_t(bits));
  return out;
}

// The codes (with widths) of an LZW stream for `indices`, clear code first and
// end code last.
inline std::vector<std::pair<int, int>> LzwCodes(const std::vector<uint8_t>& indices,
                                                 int minCodeSize, LzwOptions options = {}) {
  const int clear = 1 << minCodeSize;
  std::vector<std::pair<int, int>> codes;
  std::unordered_map<int, int> table;  // (code << 8 | index) -> code
  int width = minCodeSize + 1, next = 0, sinceClear = 0;
  auto reset = [&] {
    codes.push_back({clear, width});  // at the width in use before the reset
    table.clear();
    width = minCodeSize + 1;
    next = clear + 2;
    sinceClear = 0;
  };
  reset();
  int current = -1;
  for (uint8_t k : indices) {
    if (current < 0) {
      current = k;
      continue;
    }
    if (auto found = table.find(current << 8 | k); found != table.end()) {
      current = found->second;
      continue;
    }
    codes.push_back({current, width});
    ++sinceClear;
    if (next < 4096) {
      table[current << 8 | k] = next++;
      if (next > (1 << width) && width < 12) ++width;
    }
    current = k;
    if ((next == 4096 && !options.keepFullTable) ||
        (options.clearEvery > 0 && sinceClear >= options.clearEvery)) {
      reset();
    }
  }
  if (current >= 0) codes.push_back({current, width});
  codes.push_back({clear + 1, width});
  return codes;
}

// Data sub-blocks of at most 255 bytes and the terminator.
inline GifBytes SubBlocks(const GifBytes& data, size_t blockSize = 255) {
  GifBytes out;
  for (size_t i = 0; i < data.size(); i += blockSize) {
    const size_t n = std::min(blockSize, data.size() - i);
    out.push_back(uint8_t(n));
    out.insert(out.end(), data.begin() + long(i), data.begin() + long(i + n));
  }
  out.push_back(0);
  return out;
}

inline void PutU16(GifBytes& out, int v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}

// Size bits of a colour table (2^(bits+1) entries) that holds n colours.
inline int TableBits(size_t n) {
  int bits = 0;
  while ((size_t{2} << bits) < n) ++bits;
  return bits;
}

inline void PutTable(GifBytes& out, const std::vector<Rgb>& colours) {
  const size_t entries = size_t{2} << TableBits(colours.size());
  for (size_t i = 0; i < entries; ++i) {
    const Rgb c = i < colours.size() ? colours[i] : Rgb{0, 0, 0};
    out.insert(out.end(), c.begin(), c.end());
  }
}

struct GifImage {
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<uint8_t> indices;  // in the order of the data (interlaced order if set)
  std::vector<Rgb> local;        // empty: no local table
  bool interlaced = false;
  std::optional<uint8_t> transparent;  // written as a graphic control extension
  int minCodeSize = 8;
  LzwOptions lzw;
  std::optional<GifBytes> data;  // LZW bytes to use instead of coding `indices`
};

inline GifBytes Gif(int screenWidth, int screenHeight, const std::vector<Rgb>& global,
                    const std::vector<GifImage>& images) {
  GifBytes out = {'G', 'I', 'F', '8', '9', 'a'};
  PutU16(out, screenWidth);
  PutU16(out, screenHeight);
  out.push_back(uint8_t(global.empty() ? 0x70 : 0xF0 | TableBits(global.size())));
  out.push_back(0);
  out.push_back(0);
  if (!global.empty()) PutTable(out, global);
  // An application extension first: extensions before the image are skipped.
  const GifBytes app = {0x21, 0xFF, 11,  'N', 'E', 'T', 'S', 'C', 'A', 'P',
                        'E',  '2',  '.', '0', 3,   1,   0,   0,   0};
  out.insert(out.end(), app.begin(), app.end());
  for (const GifImage& im : images) {
    if (im.transparent) {
      out.insert(out.end(), {0x21, 0xF9, 4, 1, 0, 0, *im.transparent, 0});
    }
    out.push_back(0x2C);
    PutU16(out, im.left);
    PutU16(out, im.top);
    PutU16(out, im.width);
    PutU16(out, im.height);
    uint8_t flags = im.interlaced ? 0x40 : 0;
    if (!im.local.empty()) flags |= uint8_t(0x80 | TableBits(im.local.size()));
    out.push_back(flags);
    if (!im.local.empty()) PutTable(out, im.local);
    out.push_back(uint8_t(im.minCodeSize));
    const GifBytes data =
        im.data ? *im.data : PackCodes(LzwCodes(im.indices, im.minCodeSize, im.lzw));
    const GifBytes blocks = SubBlocks(data);
    out.insert(out.end(), blocks.begin(), blocks.end());
  }
  out.push_back(0x3B);
  return out;
}

}  // namespace lumo::gfx::testing

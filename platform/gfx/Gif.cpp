#include "gfx/Gif.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace lumo::gfx {
namespace {

[[noreturn]] void Fail(const std::string& what) { throw DecodeError("GIF: " + what); }

uint16_t ReadU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

constexpr uint8_t kExtension = 0x21;
constexpr uint8_t kImage = 0x2C;
constexpr uint8_t kTrailer = 0x3B;
constexpr uint8_t kGraphicControl = 0xF9;

// Reads the file front to back; every read checks what is left.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  const uint8_t* Take(size_t n, const char* what) {
    if (bytes_.size() - pos_ < n) Fail(std::string("file ends inside the ") + what);
    const uint8_t* p = bytes_.data() + pos_;
    pos_ += n;
    return p;
  }
  uint8_t Byte(const char* what) { return *Take(1, what); }

  // The data sub-blocks up to their terminator; `into` (if given) receives
  // their bytes back to back.
  void SubBlocks(const char* what, std::vector<uint8_t>* into) {
    for (;;) {
      const uint8_t n = Byte(what);
      if (n == 0) return;
      const uint8_t* p = Take(n, what);
      if (into) into->insert(into->end(), p, p + n);
    }
  }

  size_t Left() const { return bytes_.size() - pos_; }

 private:
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
};

struct ColourTable {
  std::array<uint32_t, 256> argb{};
  int size = 0;  // 0: none
};

ColourTable ReadColourTable(Reader& in, uint8_t flags, const char* what) {
  ColourTable t;
  t.size = 2 << (flags & 7);
  const uint8_t* p = in.Take(size_t(t.size) * 3, what);
  for (int i = 0; i < t.size; ++i) t.argb[i] = Argb(0xFF, p[3 * i], p[3 * i + 1], p[3 * i + 2]);
  return t;
}

// LZW-codes, least significant bit first, out of the image's data bytes.
class BitReader {
 public:
  explicit BitReader(const std::vector<uint8_t>& data) : data_(data) {}

  // The next code of `width` bits, or -1 when the data has run out.
  int Read(int width) {
    while (count_ < width) {
      if (pos_ == data_.size()) return -1;
      bits_ |= uint32_t{data_[pos_++]} << count_;
      count_ += 8;
    }
    const int code = int(bits_ & ((1u << width) - 1));
    bits_ >>= width;
    count_ -= width;
    return code;
  }

 private:
  const std::vector<uint8_t>& data_;
  size_t pos_ = 0;
  uint32_t bits_ = 0;
  int count_ = 0;
};

constexpr int kMaxCodes = 4096;

// Decodes the LZW stream into exactly out.size() colour indices.
//
// Every table entry is the string of an earlier code followed by one more
// index, and that string has already been written to `out`: the entry added
// after code C starts where C's output starts and ends one index into the
// output of the code after it. So an entry is kept as a position and a length
// in `out`, and decoding a code is one copy from earlier output.
void DecodeLzw(const std::vector<uint8_t>& data, int minCodeSize, std::vector<uint8_t>& out) {
  const int clear = 1 << minCodeSize;
  const int end = clear + 1;
  std::array<uint32_t, kMaxCodes> start{};
  std::array<uint16_t, kMaxCodes> length{};
  BitReader bits(data);
  int width = minCodeSize + 1;
  int next = clear + 2;
  bool havePrev = false;
  uint32_t prevStart = 0, prevLength = 0;
  const size_t total = out.size();
  size_t pos = 0;
  uint8_t* dst = out.data();

  while (pos < total) {
    const int code = bits.Read(width);
    if (code < 0) {
      Fail("image data ends after " + std::to_string(pos) + " of " + std::to_string(total) +
           " pixels");
    }
    if (code == clear) {
      width = minCodeSize + 1;
      next = clear + 2;
      havePrev = false;
      continue;
    }
    if (code == end) {
      Fail("image data ends after " + std::to_string(pos) + " of " + std::to_string(total) +
           " pixels");
    }
    uint32_t len;
    if (code < clear) {
      len = 1;
      dst[pos] = uint8_t(code);
    } else if (havePrev && code < next) {
      len = length[code];
      std::memcpy(dst + pos, dst + start[code], std::min<size_t>(len, total - pos));
    } else if (havePrev && code == next && next < kMaxCodes) {
      // The string of the previous code and its own first index.
      len = prevLength + 1;
      const size_t fit = std::min<size_t>(len, total - pos);
      std::memcpy(dst + pos, dst + prevStart, std::min<size_t>(prevLength, fit));
      if (fit == len) dst[pos + prevLength] = dst[prevStart];
    } else {
      Fail("LZW code " + std::to_string(code) + " is beyond the table (next entry " +
           std::to_string(next) + ")");
    }
    if (havePrev && next < kMaxCodes) {
      start[next] = prevStart;
      length[next] = uint16_t(prevLength + 1);
      ++next;
      if (next == (1 << width) && width < 12) ++width;
    }
    havePrev = true;
    prevStart = uint32_t(pos);
    prevLength = len;
    pos += len;
  }
}

// Data row k of an interlaced image is frame row InterlacedRow(k, height).
uint32_t InterlacedRow(uint32_t k, uint32_t height) {
  static constexpr uint32_t kStart[4] = {0, 4, 2, 1};
  static constexpr uint32_t kStep[4] = {8, 8, 4, 2};
  for (int p = 0; p < 4; ++p) {
    const uint32_t rows = height > kStart[p] ? (height - kStart[p] + kStep[p] - 1) / kStep[p] : 0;
    if (k < rows) return kStart[p] + k * kStep[p];
    k -= rows;
  }
  return height;  // not reached for k < height
}

}  // namespace

bool IsGif(std::span<const uint8_t> bytes) {
  return bytes.size() >= 6 && (std::memcmp(bytes.data(), "GIF87a", 6) == 0 ||
                               std::memcmp(bytes.data(), "GIF89a", 6) == 0);
}

Bitmap DecodeGif(std::span<const uint8_t> bytes, const PictureLimits& limits) {
  if (!IsGif(bytes)) Fail("not a GIF file (bad signature)");
  Reader in(bytes);
  in.Take(6, "header");
  const uint8_t* screen = in.Take(7, "logical screen descriptor");
  uint32_t screenWidth = ReadU16(screen), screenHeight = ReadU16(screen + 2);
  ColourTable global;
  if (screen[4] & 0x80) global = ReadColourTable(in, screen[4], "global colour table");

  int transparent = -1;
  for (;;) {
    const uint8_t block = in.Byte("blocks before the first image");
    if (block == kImage) break;
    if (block == kTrailer) Fail("the file holds no image");
    if (block != kExtension) Fail("unknown block type " + std::to_string(block));
    const uint8_t label = in.Byte("extension");
    if (label == kGraphicControl) {
      const uint8_t n = in.Byte("graphic control extension");
      const uint8_t* p = in.Take(n, "graphic control extension");
      // The latest one before the image is the one that applies to it.
      if (n >= 4) transparent = (p[0] & 1) ? p[3] : -1;
    }
    in.SubBlocks("extension", nullptr);
  }

  const uint8_t* desc = in.Take(9, "image descriptor");
  const uint32_t left = ReadU16(desc), top = ReadU16(desc + 2);
  const uint32_t width = ReadU16(desc + 4), height = ReadU16(desc + 6);
  const uint8_t flags = desc[8];
  const bool interlaced = flags & 0x40;
  CheckPictureSize("GIF", width, height, limits);
  if (screenWidth == 0) screenWidth = left + width;
  if (screenHeight == 0) screenHeight = top + height;
  CheckPictureSize("GIF", screenWidth, screenHeight, limits);

  const ColourTable table =
      (flags & 0x80) ? ReadColourTable(in, flags, "local colour table") : global;
  if (table.size == 0) Fail("the image has no colour table");
  const uint8_t minCodeSize = in.Byte("image data");
  if (minCodeSize < 2 || minCodeSize > 8) {
    Fail("invalid LZW minimum code size " + std::to_string(minCodeSize));
  }
  std::vector<uint8_t> data;
  data.reserve(in.Left());
  in.SubBlocks("image data", &data);

  // One code of at least 3 bits gives at most 4095 indices: data far too
  // short for the image is refused before its pixels are allocated.
  const uint64_t pixels = uint64_t{width} * height;
  if ((uint64_t(data.size()) * 8 / (minCodeSize + 1) + 1) * 4095 < pixels) {
    Fail("image data of " + std::to_string(data.size()) + " bytes is too short for " +
         std::to_string(width) + " x " + std::to_string(height) + " pixels");
  }
  std::vector<uint8_t> indices;
  Bitmap out;
  try {
    indices.resize(size_t(pixels));
    // Only the part of the screen the image leaves uncovered needs clearing.
    const bool covered = left == 0 && top == 0 && width >= screenWidth && height >= screenHeight;
    out = covered ? Bitmap(int(screenWidth), int(screenHeight), Bitmap::Unfilled{})
                  : Bitmap(int(screenWidth), int(screenHeight));
  } catch (const std::bad_alloc&) {
    Fail("not enough memory for a picture of " + std::to_string(screenWidth) + " x " +
         std::to_string(screenHeight) + " pixels");
  }
  DecodeLzw(data, minCodeSize, indices);

  std::array<uint32_t, 256> colours = table.argb;
  if (transparent >= 0) colours[size_t(transparent)] &= 0x00FFFFFFu;
  // Only the part of the image on the screen is drawn, but every index is
  // checked against the table.
  const uint32_t visibleWidth = left >= screenWidth ? 0 : std::min(width, screenWidth - left);
  for (uint32_t k = 0; k < height; ++k) {
    const uint8_t* src = indices.data() + size_t{k} * width;
    uint8_t highest = 0;
    for (uint32_t x = 0; x < width; ++x) highest = std::max(highest, src[x]);
    if (highest >= table.size) {
      Fail("pixel index " + std::to_string(highest) + " is beyond the colour table of " +
           std::to_string(table.size) + " entries");
    }
    const uint32_t y = top + (interlaced ? InterlacedRow(k, height) : k);
    if (y >= screenHeight || visibleWidth == 0) continue;
    uint32_t* row = out.Row(int(y)) + left;
    for (uint32_t x = 0; x < visibleWidth; ++x) row[x] = colours[src[x]];
  }
  return out;
}

}  // namespace lumo::gfx

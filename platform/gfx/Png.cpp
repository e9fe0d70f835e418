/*
 * Decodes a PNG held in memory into ARGB pixels. DecodePng walks the chunks through ChunkReader,
 * which vouches for bounds and CRC, and gathers a Header, the Colours and a list of spans over the
 * IDAT data. Only after IEND does DecodePixels run: it inflates the data into one buffer,
 * unfilters each row in place and converts it with a function picked once from colour type and
 * depth. The later steps rely on ParseHeader having refused other combinations of type and depth.
 * Failures found here throw through Fail.
 */
#include "gfx/Png.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "gfx/PngUnfilter.h"

namespace lumo::gfx {
namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The parameter is a reference to five chars, so only a four-letter literal with its terminator
// fits. "IHDR" becomes 0x49484452, the same value ReadU32 gives for those bytes in a file, so
// types compare as plain integers.
constexpr uint32_t ChunkType(const char (&name)[5]) {
  return (uint32_t(uint8_t(name[0])) << 24) | (uint32_t(uint8_t(name[1])) << 16) |
         (uint32_t(uint8_t(name[2])) << 8) | uint32_t(uint8_t(name[3]));
}
constexpr uint32_t kIHDR = ChunkType("IHDR");
constexpr uint32_t kPLTE = ChunkType("PLTE");
constexpr uint32_t kIDAT = ChunkType("IDAT");
constexpr uint32_t kIEND = ChunkType("IEND");
constexpr uint32_t ktRNS = ChunkType("tRNS");

// Colour types of IHDR.
constexpr uint8_t kGrey = 0;
constexpr uint8_t kRgb = 2;
constexpr uint8_t kPalette = 3;
constexpr uint8_t kGreyAlpha = 4;
constexpr uint8_t kRgba = 6;

[[noreturn]] void Fail(const std::string& what) { throw DecodeError("PNG: " + what); }

// PNG stores numbers with the high byte first. Each byte is widened to uint32_t before the shift,
// since a byte of 0x80 or more shifted by 24 as an int would reach the sign bit.
uint32_t ReadU32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
uint16_t ReadU16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }

bool IsLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The chunk's name for messages; the reader only lets letters through.
std::string ChunkName(uint32_t type) {
  return {char(type >> 24), char(type >> 16), char(type >> 8), char(type)};
}

struct Chunk {
  // The data is a view into the caller's file bytes, not a copy, so it stays valid after the
  // reader moves on but not after those bytes are freed.
  uint32_t type = 0;
  std::span<const uint8_t> data;
};

// Walks the chunks after the signature, checking each length against what
// remains and each CRC.
class ChunkReader {
 public:
  // The file must hold at least the eight signature bytes, or the subtraction in Next would wrap
  // around; DecodePng checks IsPng first.
  explicit ChunkReader(std::span<const uint8_t> file) : file_(file) {}

  // False at the clean end of the data (no byte left).
  bool Next(Chunk& chunk) {
    const size_t left = file_.size() - pos_;
    if (left == 0) return false;
    if (left < 8) Fail("truncated chunk header at offset " + std::to_string(pos_));
    const uint8_t* p = file_.data() + pos_;
    const uint32_t length = ReadU32(p);
    const uint32_t type = ReadU32(p + 4);
    // The type is checked before the length so that the messages below, which print the chunk's
    // name, only ever print letters.
    for (int i = 0; i < 4; ++i) {
      if (!IsLetter(p[4 + i])) Fail("invalid chunk type at offset " + std::to_string(pos_));
    }
    if (length > 0x7FFFFFFFu) Fail("chunk " + ChunkName(type) + " has an invalid length");
    // The four extra bytes are the CRC. Adding in 64 bits avoids wrapping where size_t is 32 bits,
    // and left is at least 8 here, so the right side cannot go below zero. An IHDR of 13 bytes
    // needs 17 bytes after its header.
    if (uint64_t{length} + 4 > left - 8) {
      Fail("chunk " + ChunkName(type) + " is truncated (" + std::to_string(length) +
           " bytes announced, " + std::to_string(left - 8) + " left)");
    }
    const uint32_t stored = ReadU32(p + 8 + length);
    // The CRC covers the type and the data but not the length field, hence the start at p + 4 and
    // the four bytes added to the length.
    const uint32_t actual = libdeflate_crc32(0, p + 4, size_t{length} + 4);
    if (stored != actual) Fail("bad CRC in chunk " + ChunkName(type));
    chunk.type = type;
    chunk.data = file_.subspan(pos_ + 8, length);
    // Twelve bytes surround the data: length, type and CRC, four each. An empty IEND therefore
    // moves the position by 12.
    pos_ += size_t{length} + 12;
    return true;
  }

 private:
  std::span<const uint8_t> file_;
  size_t pos_ = sizeof(kSignature);
};

struct Header {
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t depth = 0;
  uint8_t colorType = 0;
  bool interlaced = false;
  // Samples per pixel, derived from the colour type by ParseHeader. A palette index counts as one
  // sample.
  int channels = 0;
};

// The size check comes first because the rest indexes d[0] to d[12] directly. The depth is judged
// per colour type, so ChooseConverter and RowBytes can later take the pair as valid. The caller's
// limits are not applied here; DecodePng does that straight afterwards.
Header ParseHeader(std::span<const uint8_t> d) {
  if (d.size() != 13) Fail("IHDR has length " + std::to_string(d.size()) + ", not 13");
  Header h;
  h.width = ReadU32(&d[0]);
  h.height = ReadU32(&d[4]);
  h.depth = d[8];
  h.colorType = d[9];
  if (h.width == 0 || h.height == 0 || h.width > 0x7FFFFFFFu || h.height > 0x7FFFFFFFu) {
    Fail("invalid picture size " + std::to_string(h.width) + " x " + std::to_string(h.height));
  }
  bool depthOk = false;
  switch (h.colorType) {
    case kGrey:
      h.channels = 1;
      depthOk = h.depth == 1 || h.depth == 2 || h.depth == 4 || h.depth == 8 || h.depth == 16;
      break;
    case kPalette:
      h.channels = 1;
      depthOk = h.depth == 1 || h.depth == 2 || h.depth == 4 || h.depth == 8;
      break;
    case kRgb:
      h.channels = 3;
      depthOk = h.depth == 8 || h.depth == 16;
      break;
    case kGreyAlpha:
      h.channels = 2;
      depthOk = h.depth == 8 || h.depth == 16;
      break;
    case kRgba:
      h.channels = 4;
      depthOk = h.depth == 8 || h.depth == 16;
      break;
    default:
      Fail("invalid colour type " + std::to_string(h.colorType));
  }
  if (!depthOk) {
    Fail("invalid bit depth " + std::to_string(h.depth) + " for colour type " +
         std::to_string(h.colorType));
  }
  if (d[10] != 0) Fail("unknown compression method " + std::to_string(d[10]));
  if (d[11] != 0) Fail("unknown filter method " + std::to_string(d[11]));
  if (d[12] > 1) Fail("unknown interlace method " + std::to_string(d[12]));
  h.interlaced = d[12] == 1;
  return h;
}

// What the ancillary and palette chunks add to the pixel conversion.
struct Colours {
  // ARGB of each palette index; indices beyond PLTE stay opaque black.
  std::array<uint32_t, 256> palette;
  bool hasKey = false;  // tRNS colour key for greyscale / RGB
  // Key samples are kept as the 16 bits stored in tRNS and compared with the raw samples, before
  // any scaling to 8 bits. A grey key of 300 thus matches no pixel of an 8-bit picture.
  uint16_t keyGrey = 0, keyR = 0, keyG = 0, keyB = 0;
  Colours() { palette.fill(0xFF000000u); }
};

// Inflates the image data (the IDAT chunks, in order, as one zlib stream) in
// one call into exactly `size` bytes. The stream must end with a valid
// checksum; bytes after it are ignored.
std::vector<uint8_t> InflateImageData(const std::vector<std::span<const uint8_t>>& parts,
                                      size_t size) {
  std::vector<uint8_t> joined;
  std::span<const uint8_t> in;
  // A single IDAT is inflated straight from the file bytes. Several are first copied together,
  // because the one-shot inflate call needs contiguous input; `joined` must then live as long as
  // `in` points into it.
  if (parts.size() == 1) {
    in = parts[0];
  } else {
    size_t total = 0;
    for (const auto& part : parts) total += part.size();
    joined.reserve(total);
    for (const auto& part : parts) joined.insert(joined.end(), part.begin(), part.end());
    in = joined;
  }
  std::vector<uint8_t> out;
  try {
    out.resize(size);
  } catch (const std::bad_alloc&) {
    Fail("not enough memory for " + std::to_string(size) + " bytes of image data");
  }
  libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
  if (!inflater) Fail("not enough memory to inflate the image data");
  size_t used = 0, produced = 0;
  // Asking for the produced count makes a stream that ends early return success with a smaller
  // count, which is why `produced` is compared with `size` below. A stream that would overrun the
  // buffer gives the insufficient-space result instead.
  const libdeflate_result rc = libdeflate_zlib_decompress_ex(inflater, in.data(), in.size(),
                                                             out.data(), size, &used, &produced);
  // Freed before the result is examined, because Fail throws and nothing else owns the
  // decompressor.
  libdeflate_free_decompressor(inflater);
  if (rc == LIBDEFLATE_INSUFFICIENT_SPACE) Fail("image data is longer than the picture size");
  if (rc != LIBDEFLATE_SUCCESS) Fail("corrupt or truncated image data (inflate failed)");
  if (produced != size) Fail("image data is too short for the picture size");
  return out;
}

// 16-bit samples to 8 bits: the exact scale v * 255 / 65535 (= v / 257),
// truncated for colour and rounded up for alpha.
inline uint32_t To8(uint32_t v) { return v / 257; }
// Rounding up keeps a pixel with any opacity from becoming fully transparent: 1 gives 257 / 257 =
// 1, while 0 gives 256 / 257 = 0. The top value 65535 still gives 255.
inline uint32_t AlphaTo8(uint32_t v) { return (v + 256) / 257; }

// Row converters: `width` pixels of unfiltered scanline to ARGB. One is chosen
// per picture; the loops carry no per-pixel dispatch.
using RowConverter = void (*)(const uint8_t* src, uint32_t* dst, uint32_t width, const Colours&);

// Handles depths 1, 2 and 4, where the leftmost pixel sits in the highest bits of a byte. At depth
// 2, pixel 5 is in byte 1 with shift 8 - 2 * 2 = 4. The scale 255 / kMask is exact for these
// depths (255, 85, 17), so the largest sample becomes full white. The key is compared with the
// unscaled sample.
template <int kDepth>
void GreyLow(const uint8_t* src, uint32_t* dst, uint32_t width, const Colours& c) {
  constexpr unsigned kMask = (1u << kDepth) - 1;
  constexpr unsigned kScale = 255 / kMask;
  constexpr int kPerByte = 8 / kDepth;
  for (uint32_t x = 0; x < width; ++x) {
    const int shift = 8 - kDepth * (int(x % kPerByte) + 1);
    const unsigned v = (src[x / kPerByte] >> shift) & kMask;
    const uint32_t g = v * kScale;
    const uint32_t a = (c.hasKey && v == c.keyGrey) ? 0 : 0xFF;
    dst[x] = (a << 24) | (g << 16) | (g << 8) | g;
  }
}

void Grey8(const uint8_t* src, uint32_t* dst, uint32_t width, const Colours& c) {
  for (uint32_t x = 0; x < width; ++x) {
    const uint32_t g = src[x];
    const uint32_t a = (c.hasKey && g == c.keyGrey) ? 0 : 0xFF;
    dst[x] = (a << 24) | (g << 16) | (g << 8) | g;
  }
}

// The key is tested on the full 16-bit sample, so a grey that merely scales to the same 8-bit
// value as the key stays opaque.
void Grey16(const uint8_t* src, uint32_t* dst, uint32_t width, const Colours& c) {
  for (uint32_t x = 0; x < width; ++x) {
    const uint32_t v = ReadU16(src + 2 * x);
    const uint32_t g = To8(v);
    const uint32_t a = (c.hasKey && v == c.keyGrey) ? 0 : 0xFF;
    dst[x] = (a << 24) | (g << 16) | (g << 8) | g;
  }
}

// Unpacks indices in the same bit order as GreyLow. The mask keeps an index at 15 or less, and the
// palette always has 256 entries, so no range check is needed even when PLTE was shorter.
template <int kDepth>
void PaletteLow(const uint8_t* src, uint32_t* dst, uint32_t width, const Colours& c) {
  constexpr unsigned kMask = (1u << kDepth) - 1;
  constexpr int kPerByte = 8 / kDepth;
  for (uint32_t x = 0; x < width; ++x) {
    const int shift = 8 - kDepth * (int(x % kPerByte) + 1);
    dst[x] = c.palette[(src[x / kPerByte] >> shift) & kMask];
  }
}

void Palette8(const uint8_t* src, uint32_t* dst, uint32_t width, const Colours& c) {
  for (uint32_t x = 0; x < width; ++x) dst[x] = c.palette[src[x]];
}

void Rgb8(const uint8_t* src, uint32_t* dst, uint32_t width, const Colours& c) {
  for (uint32_t x = 0; x < width; ++x, src += 3) {
    const uint32_t r = src[0], g = src[1], b = src[2];
    const bool key = c.hasKey && r == c.keyR && g == c.keyG && b == c.keyB;
    dst[x] = (key ? 0u : 0xFF000000u) | (r << 16) | (g << 8) | b;
  }
}

// As in Grey16, all three samples are matched at 16 bits before To8 drops precision. A keyed pixel
// loses its alpha but keeps its colour.
void Rgb16(const uint8_t* src, uint32_t* dst, uint32_t width, const Colours& c) {
  for (uint32_t x = 0; x < width; ++x, src += 6) {
    const uint32_t r = ReadU16(src), g = ReadU16(src + 2), b = ReadU16(src + 4);
    const bool key = c.hasKey && r == c.keyR && g == c.keyG && b == c.keyB;
    dst[x] = (key ? 0u : 0xFF000000u) | (To8(r) << 16) | (To8(g) << 8) | To8(b);
  }
}

void GreyAlpha8(const uint8_t* src, uint32_t* dst, uint32_t width, const Colours&) {
  for (uint32_t x = 0; x < width; ++x, src += 2) {
    const uint32_t g = src[0], a = src[1];
    dst[x] = (a << 24) | (g << 16) | (g << 8) | g;
  }
}

void GreyAlpha16(const uint8_t* src, uint32_t* dst, uint32_t width, const Colours&) {
  for (uint32_t x = 0; x < width; ++x, src += 4) {
    const uint32_t g = To8(ReadU16(src)), a = AlphaTo8(ReadU16(src + 2));
    dst[x] = (a << 24) | (g << 16) | (g << 8) | g;
  }
}

void Rgba8(const uint8_t* src, uint32_t* dst, uint32_t width, const Colours&) {
  for (uint32_t x = 0; x < width; ++x, src += 4) {
    dst[x] = (uint32_t{src[3]} << 24) | (uint32_t{src[0]} << 16) | (uint32_t{src[1]} << 8) |
             uint32_t{src[2]};
  }
}

void Rgba16(const uint8_t* src, uint32_t* dst, uint32_t width, const Colours&) {
  for (uint32_t x = 0; x < width; ++x, src += 8) {
    dst[x] = (AlphaTo8(ReadU16(src + 6)) << 24) | (To8(ReadU16(src)) << 16) |
             (To8(ReadU16(src + 2)) << 8) | To8(ReadU16(src + 4));
  }
}

// The default branches stand for the one depth or type left over, for example 16 bits for
// greyscale. That holds only because ParseHeader refused everything else; a new depth there needs
// its own case here.
RowConverter ChooseConverter(const Header& h) {
  switch (h.colorType) {
    case kGrey:
      switch (h.depth) {
        case 1:
          return GreyLow<1>;
        case 2:
          return GreyLow<2>;
        case 4:
          return GreyLow<4>;
        case 8:
          return Grey8;
        default:
          return Grey16;
      }
    case kPalette:
      switch (h.depth) {
        case 1:
          return PaletteLow<1>;
        case 2:
          return PaletteLow<2>;
        case 4:
          return PaletteLow<4>;
        default:
          return Palette8;
      }
    case kRgb:
      return h.depth == 8 ? Rgb8 : Rgb16;
    case kGreyAlpha:
      return h.depth == 8 ? GreyAlpha8 : GreyAlpha16;
    default:
      return h.depth == 8 ? Rgba8 : Rgba16;
  }
}

// Bytes of one scanline of `width` pixels, without the filter byte. Width is
// at most kMaxPictureSide and pixels at most 64 bits, so this cannot overflow.
size_t RowBytes(const Header& h, uint32_t width) {
  // Rows start on a byte boundary, so the bit count is rounded up: three 4-bit pixels are 12 bits
  // and take 2 bytes.
  const uint64_t bits = uint64_t{width} * h.channels * h.depth;
  return size_t((bits + 7) / 8);
}

// Describes a grid of pixels within the picture: pixel i of row j in the pass lands at x0 + i *
// dx, y0 + j * dy.
struct Pass {
  uint32_t x0, y0, dx, dy;
};
// A picture without interlacing is treated as a single pass over every pixel, so sizing and
// decoding share the same loops for both kinds.
constexpr Pass kWholeImage[1] = {{0, 0, 1, 1}};
constexpr Pass kAdam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                            {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

std::span<const Pass> PassesOf(const Header& h) {
  return h.interlaced ? std::span<const Pass>(kAdam7) : std::span<const Pass>(kWholeImage);
}

// Width and height of a pass; zero for a pass with no pixels (it has no bytes,
// not even filter bytes).
uint32_t PassWidth(const Header& h, const Pass& p) {
  // Counts the columns x0, x0 + dx, ... that lie inside the picture, rounding up. For the pass
  // starting at 4 with step 8, a width of 5 gives (5 - 4 + 7) / 8 = 1 and a width of 4 gives 0.
  // The early test also keeps the unsigned subtraction from wrapping.
  return p.x0 >= h.width ? 0 : (h.width - p.x0 + p.dx - 1) / p.dx;
}
uint32_t PassHeight(const Header& h, const Pass& p) {
  return p.y0 >= h.height ? 0 : (h.height - p.y0 + p.dy - 1) / p.dy;
}

Bitmap DecodePixels(const Header& h, const Colours& colours,
                    const std::vector<std::span<const uint8_t>>& idat) {
  // Deflate expands at most 1032:1, so data far too short for the picture is
  // refused before its pixels are allocated.
  uint64_t filteredBytes = 0, compressedBytes = 0;
  // Sums the exact inflated size: each row of a pass has one filter byte before its pixels. An
  // interlaced 1 x 1 picture in 8-bit greyscale has pixels in the first pass only and needs 2
  // bytes. InflateImageData demands exactly this total, so the row loop below cannot run past the
  // buffer.
  for (const Pass& pass : PassesOf(h)) {
    const uint32_t pw = PassWidth(h, pass);
    if (pw > 0) filteredBytes += uint64_t{PassHeight(h, pass)} * (RowBytes(h, pw) + 1);
  }
  for (const auto& part : idat) compressedBytes += part.size();
  if (compressedBytes * 1032 + 1024 < filteredBytes) {
    Fail("image data is too short for the picture size (" + std::to_string(compressedBytes) +
         " compressed bytes for " + std::to_string(filteredBytes) + ")");
  }

  Bitmap out;
  try {
    // The pixels need no initial fill, since the passes together write each one exactly once, and
    // a failure part way throws instead of returning the bitmap.
    out = Bitmap(int(h.width), int(h.height), Bitmap::Unfilled{});
  } catch (const std::bad_alloc&) {
    Fail("not enough memory for a picture of " + std::to_string(h.width) + " x " +
         std::to_string(h.height) + " pixels");
  }
  std::vector<uint8_t> data = InflateImageData(idat, size_t(filteredBytes));
  const RowConverter convert = ChooseConverter(h);
  // The distance in bytes to the matching byte of the pixel on the left, as PNG filters define it:
  // 6 for 16-bit RGB, and 1 when pixels are smaller than a byte.
  const size_t bpp = std::max<size_t>(1, size_t(h.channels) * h.depth / 8);
  // The rows are unfiltered in place; the first row of each pass sees zeros
  // above it.
  const std::vector<uint8_t> zeros(RowBytes(h, h.width), 0);
  std::vector<uint32_t> scattered;
  // Sized for the widest pass, the last one, which covers full rows.
  if (h.interlaced) scattered.resize(h.width);

  uint8_t* pos = data.data();
  for (const Pass& pass : PassesOf(h)) {
    const uint32_t pw = PassWidth(h, pass), ph = PassHeight(h, pass);
    // An empty pass must be skipped whole, because the stream holds no filter bytes for it and
    // `pos` has to stay on the next pass.
    if (pw == 0 || ph == 0) continue;
    const size_t rowBytes = RowBytes(h, pw);
    const uint8_t* prev = zeros.data();
    for (uint32_t j = 0; j < ph; ++j, pos += rowBytes + 1) {
      uint8_t* cur = pos + 1;
      // Filters refer to the row above in its unfiltered form, so rows must be handled top to
      // bottom and `prev` must already be restored. It points into the same buffer and goes back
      // to the zeros when a new pass starts.
      if (!UnfilterRow(pos[0], cur, prev, rowBytes, bpp)) {
        Fail("invalid filter type " + std::to_string(pos[0]));
      }
      const uint32_t y = pass.y0 + j * pass.dy;
      if (!h.interlaced) {
        convert(cur, out.Row(int(y)), pw, colours);
      } else {
        convert(cur, scattered.data(), pw, colours);
        uint32_t* row = out.Row(int(y));
        // The converters write adjacent pixels, so a pass row is converted into the scratch row
        // first and then spread out to its columns.
        for (uint32_t i = 0; i < pw; ++i) row[pass.x0 + i * pass.dx] = scattered[i];
      }
      prev = cur;
    }
  }
  return out;
}

}  // namespace

// The length is tested first so that memcmp never reads past a short input.
bool IsPng(std::span<const uint8_t> bytes) {
  return bytes.size() >= sizeof(kSignature) &&
         std::memcmp(bytes.data(), kSignature, sizeof(kSignature)) == 0;
}

Bitmap DecodePng(std::span<const uint8_t> bytes, const PictureLimits& limits) {
  if (!IsPng(bytes)) Fail("not a PNG file (bad signature)");

  ChunkReader reader(bytes);
  Chunk chunk;
  Header header;
  bool haveHeader = false, havePalette = false, haveTrns = false, seenIend = false;
  int paletteSize = 0;
  Colours colours;
  // Spans into `bytes`, collected in file order; nothing is copied or inflated until all chunks
  // have been checked.
  std::vector<std::span<const uint8_t>> idat;
  bool idatClosed = false;  // a chunk other than IDAT followed the IDATs

  while (reader.Next(chunk)) {
    const uint32_t type = chunk.type;
    const auto& d = chunk.data;
    if (!haveHeader) {
      if (type != kIHDR) Fail("missing IHDR (first chunk is " + ChunkName(type) + ")");
      header = ParseHeader(d);
      // Applied as soon as the size is known, before any palette or image data is handled and long
      // before the pixel buffers are allocated.
      CheckPictureSize("PNG", header.width, header.height, limits);
      haveHeader = true;
      continue;
    }
    if (type == kIDAT) {
      if (idatClosed) Fail("IDAT chunks are not consecutive");
      idat.push_back(d);
      continue;
    }
    // Closes the run only once image data has been seen. The sequence IDAT, tEXt, IDAT therefore
    // fails at the second IDAT, while chunks ahead of the first one do no harm.
    if (!idat.empty()) idatClosed = true;

    if (type == kIEND) {
      seenIend = true;
      // Bytes after IEND are never read, so trailing data does not make the file fail.
      break;
    } else if (type == kIHDR) {
      Fail("duplicate IHDR");
    } else if (type == kPLTE) {
      // A palette picture needs exactly one well-formed PLTE before its data;
      // for the other types PLTE is only a suggestion and is skipped.
      if (header.colorType != kPalette) continue;
      if (havePalette) Fail("duplicate PLTE");
      if (!idat.empty()) Fail("PLTE after IDAT");
      if (d.empty() || d.size() % 3 != 0 || d.size() > 3 * 256) {
        Fail("PLTE has invalid length " + std::to_string(d.size()));
      }
      // Entries beyond what the bit depth can index are dropped, as libpng
      // does; a tRNS longer than the rest is then invalid.
      paletteSize = std::min(int(d.size() / 3), 1 << header.depth);
      // With depth 2 and six PLTE entries, paletteSize is min(6, 4) = 4 and the last two are not
      // stored. Alpha starts opaque and a later tRNS may lower it.
      for (int i = 0; i < paletteSize; ++i) {
        colours.palette[i] = Argb(0xFF, d[3 * i], d[3 * i + 1], d[3 * i + 2]);
      }
      havePalette = true;
    } else if (type == ktRNS) {
      // Malformed or misplaced transparency is dropped, the picture kept.
      if (haveTrns || !idat.empty()) continue;
      if (header.colorType == kGrey && d.size() == 2) {
        colours.hasKey = true;
        colours.keyGrey = ReadU16(&d[0]);
      } else if (header.colorType == kRgb && d.size() == 6) {
        colours.hasKey = true;
        colours.keyR = ReadU16(&d[0]);
        colours.keyG = ReadU16(&d[2]);
        colours.keyB = ReadU16(&d[4]);
      } else if (header.colorType == kPalette && havePalette && !d.empty() &&
                 d.size() <= size_t(paletteSize)) {
        // A tRNS shorter than the palette is valid: the entries it does not reach keep alpha 255.
        // Only the top byte is replaced, so the colour from PLTE stays, which is why PLTE has to
        // come first.
        for (size_t i = 0; i < d.size(); ++i) {
          colours.palette[i] = (colours.palette[i] & 0x00FFFFFFu) | (uint32_t{d[i]} << 24);
        }
      } else {
        continue;
      }
      // Set only when a tRNS was applied. One that was dropped as malformed, or that came before
      // PLTE, does not block a later good one.
      haveTrns = true;
    } else if (((type >> 24) & 0x20) == 0) {  // upper-case first letter: critical
      Fail("unknown critical chunk " + ChunkName(type));
    }
    // Other ancillary chunks (gAMA, sRGB, tEXt, ...) carry nothing we use.
  }

  // These checks cover what the loop cannot see, namely chunks that never came. The first one
  // catches a file that is nothing but the signature.
  if (!haveHeader) Fail("missing IHDR (no chunks)");
  if (header.colorType == kPalette && !havePalette) Fail("missing PLTE for a palette picture");
  if (idat.empty()) Fail("missing IDAT");
  if (!seenIend) Fail("missing IEND (file truncated?)");
  return DecodePixels(header, colours, idat);
}

}  // namespace lumo::gfx

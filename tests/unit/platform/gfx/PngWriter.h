// A tiny PNG writer for tests and benchmarks: chunks with their CRC,
// zlib-compressed scanlines. It writes what it is given; nothing is checked,
// so it also makes the broken files.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumo::gfx::testing {

using Bytes = std::vector<uint8_t>;

inline const Bytes kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

inline void PutU32(Bytes& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

inline Bytes Chunk(const std::string& type, const Bytes& data) {
  Bytes out;
  PutU32(out, uint32_t(data.size()));
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  PutU32(out, uint32_t(crc32(0, out.data() + 4, uInt(data.size() + 4))));
  return out;
}

inline Bytes Ihdr(uint32_t w, uint32_t h, uint8_t depth, uint8_t colorType, uint8_t interlace = 0) {
  Bytes d;
  PutU32(d, w);
  PutU32(d, h);
  d.insert(d.end(), {depth, colorType, 0, 0, interlace});
  return Chunk("IHDR", d);
}

inline Bytes Compress(const Bytes& raw, int level = 9) {
  uLongf size = compressBound(uLong(raw.size()));
  Bytes out(size);
  if (compress2(out.data(), &size, raw.data(), uLong(raw.size()), level) != Z_OK) {
    throw std::runtime_error("compress2 failed");
  }
  out.resize(size);
  return out;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A whole file: signature, the IHDR given, `middle` chunks, one IDAT, IEND.
inline Bytes Png(const Bytes& ihdr, const Bytes& scanlines, const Bytes& middle = {},
                 int level = 9) {
  return Concat(
      {kPngSignature, ihdr, middle, Chunk("IDAT", Compress(scanlines, level)), Chunk("IEND", {})});
}

// The Adam7 passes: x0, y0, dx, dy.
inline constexpr uint32_t kAdam7[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                          {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

}  // namespace lumo::gfx::testing

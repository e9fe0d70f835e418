// Builds small ZIP archives for tests, with knobs for the odd cases, and
// records where each structure lies so a test can damage one field.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::ziptest {

struct EntrySpec {
  std::string name;
  std::string data;
  uint16_t method = 8;                   // 0 stored, 8 deflated (others written as stored bytes)
  bool descriptor = false;               // data descriptor after the data, local CRC/sizes zero
  bool descriptorSignature = true;       // the optional "PK\7\8" before the descriptor
  uint16_t extraFlags = 0;               // ORed into the flags of both headers
  std::string extra = {};                // extra field of both headers
  std::optional<std::string> body = {};  // stored bytes in place of the compressed data
};

struct Layout {
  std::vector<size_t> local;    // offset of each local header
  std::vector<size_t> central;  // offset of each central-directory record
  size_t centralOffset = 0;
  size_t end = 0;  // offset of the end record
};

inline void Put16(std::string& s, uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}
inline void Put32(std::string& s, uint32_t v) {
  Put16(s, static_cast<uint16_t>(v & 0xFFFF));
  Put16(s, static_cast<uint16_t>(v >> 16));
}
inline void Set16(std::string& s, size_t at, uint16_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>(v >> 8);
}
inline void Set32(std::string& s, size_t at, uint32_t v) {
  Set16(s, at, static_cast<uint16_t>(v & 0xFFFF));
  Set16(s, at + 2, static_cast<uint16_t>(v >> 16));
}
inline uint32_t Get32(std::string_view s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
  return v;
}

inline std::string RawDeflate(std::string_view data) {
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

inline uint32_t Crc(std::string_view data) {
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

inline std::string BuildZip(const std::vector<EntrySpec>& entries, std::string_view comment = "",
                            Layout* layout = nullptr) {
  Layout l;
  std::string out, central;
  for (const EntrySpec& e : entries) {
    const std::string body = e.body ? *e.body : e.method == 8 ? RawDeflate(e.data) : e.data;
    const uint32_t crc = Crc(e.data);
    const auto csize = static_cast<uint32_t>(body.size());
    const auto usize = static_cast<uint32_t>(e.data.size());
    const uint16_t flags = static_cast<uint16_t>((e.descriptor ? 0x0008 : 0) | e.extraFlags);
    const auto offset = static_cast<uint32_t>(out.size());
    l.local.push_back(out.size());
    Put32(out, 0x04034b50);
    Put16(out, 20);
    Put16(out, flags);
    Put16(out, e.method);
    Put32(out, 0);  // time, date
    Put32(out, e.descriptor ? 0 : crc);
    Put32(out, e.descriptor ? 0 : csize);
    Put32(out, e.descriptor ? 0 : usize);
    Put16(out, static_cast<uint16_t>(e.name.size()));
    Put16(out, static_cast<uint16_t>(e.extra.size()));
    out += e.name;
    out += e.extra;
    out += body;
    if (e.descriptor) {
      if (e.descriptorSignature) Put32(out, 0x08074b50);
      Put32(out, crc);
      Put32(out, csize);
      Put32(out, usize);
    }
    std::string c;
    Put32(c, 0x02014b50);
    Put16(c, 20);
    Put16(c, 20);
    Put16(c, flags);
    Put16(c, e.method);
    Put32(c, 0);
    Put32(c, crc);
    Put32(c, csize);
    Put32(c, usize);
    Put16(c, static_cast<uint16_t>(e.name.size()));
    Put16(c, static_cast<uint16_t>(e.extra.size()));
    Put16(c, 0);  // comment
    Put16(c, 0);  // disk
    Put16(c, 0);  // internal attributes
    Put32(c, 0);  // external attributes
    Put32(c, offset);
    c += e.name;
    c += e.extra;
    central += c;
  }
  l.centralOffset = out.size();
  size_t at = out.size();
  for (const EntrySpec& e : entries) {
    l.central.push_back(at);
    at += 46 + e.name.size() + e.extra.size();
  }
  out += central;
  l.end = out.size();
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, static_cast<uint16_t>(entries.size()));
  Put16(out, static_cast<uint16_t>(entries.size()));
  Put32(out, static_cast<uint32_t>(central.size()));
  Put32(out, static_cast<uint32_t>(l.centralOffset));
  Put16(out, static_cast<uint16_t>(comment.size()));
  out += comment;
  if (layout) *layout = l;
  return out;
}

}  // namespace lumo::ziptest

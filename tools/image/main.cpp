// lumo-image decode IN OUT.pam
//
// Decodes IN with the project's own decoders, chosen by the file's signature,
// and writes the pixels as PAM (P7, RGB_ALPHA, MAXVAL 255, straight alpha).
// Exit status 0 on success, 1 for a picture that cannot be read or decoded, 2
// for a usage error; the reason goes to stderr.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "gfx/Bitmap.h"
#include "gfx/DecodeError.h"
#include "gfx/Png.h"

namespace {

using lumo::gfx::Bitmap;
using lumo::gfx::DecodeError;

// Files larger than this are not read at all.
constexpr std::streamoff kMaxInputBytes = std::streamoff{256} << 20;

struct Format {
  const char* name;
  bool (*sniff)(std::span<const uint8_t>);
  Bitmap (*decode)(std::span<const uint8_t>);  // null: recognised, no decoder yet
};

bool StartsWith(std::span<const uint8_t> bytes, const char* magic, size_t n) {
  return bytes.size() >= n && std::memcmp(bytes.data(), magic, n) == 0;
}
bool IsGif(std::span<const uint8_t> b) {
  return StartsWith(b, "GIF87a", 6) || StartsWith(b, "GIF89a", 6);
}
bool IsJpeg(std::span<const uint8_t> b) { return StartsWith(b, "\xFF\xD8\xFF", 3); }

// New decoders slot in here: a signature test and a DecodeX function.
constexpr Format kFormats[] = {
    {"PNG", lumo::gfx::IsPng, lumo::gfx::DecodePng},
    {"GIF", IsGif, nullptr},
    {"JPEG", IsJpeg, nullptr},
};

Bitmap DecodeAny(std::span<const uint8_t> bytes) {
  for (const Format& f : kFormats) {
    if (!f.sniff(bytes)) continue;
    if (!f.decode) throw DecodeError(std::string(f.name) + ": no decoder for this format yet");
    return f.decode(bytes);
  }
  throw DecodeError("unknown picture format (no PNG, GIF or JPEG signature)");
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw std::runtime_error("cannot open " + path);
  const std::streamoff size = in.tellg();
  if (size < 0) throw std::runtime_error("cannot read " + path);
  if (size > kMaxInputBytes) throw std::runtime_error(path + " is too large to be a picture");
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) {
    throw std::runtime_error("cannot read " + path);
  }
  return bytes;
}

void WritePam(const Bitmap& bmp, const std::string& path) {
  std::string out = "P7\nWIDTH " + std::to_string(bmp.Width()) + "\nHEIGHT " +
                    std::to_string(bmp.Height()) +
                    "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  const size_t header = out.size();
  out.resize(header + bmp.Pixels().size() * 4);
  char* p = out.data() + header;
  for (uint32_t px : bmp.Pixels()) {
    *p++ = char(lumo::gfx::RedOf(px));
    *p++ = char(lumo::gfx::GreenOf(px));
    *p++ = char(lumo::gfx::BlueOf(px));
    *p++ = char(lumo::gfx::AlphaOf(px));
  }
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file.write(out.data(), std::streamsize(out.size())) || !file.flush()) {
    throw std::runtime_error("cannot write " + path);
  }
}

int Usage() {
  std::cerr << "usage: lumo-image decode IN OUT.pam\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || std::strcmp(argv[1], "decode") != 0) return Usage();
  try {
    const std::vector<uint8_t> bytes = ReadFile(argv[2]);
    const Bitmap bmp = DecodeAny(bytes);
    WritePam(bmp, argv[3]);
  } catch (const std::exception& e) {
    std::cerr << "lumo-image: " << argv[2] << ": " << e.what() << "\n";
    return 1;
  }
  return 0;
}

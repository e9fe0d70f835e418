// lumo-image decode IN OUT.pam
// lumo-image resize IN WIDTH HEIGHT OUT.pam
//
// decode: decodes IN (PNG, JPEG or GIF, told apart by content, not by name)
// with the project's own decoders and writes the pixels as PAM (P7,
// RGB_ALPHA, MAXVAL 255, straight alpha).
// resize: decodes IN the same way, resamples it to WIDTH x HEIGHT with the
// Lanczos-3 resampler and writes the result as PAM.
// Exit status 0 on success, 1 for a picture that cannot be read, decoded or
// resized, 2 for a usage error; the reason goes to stderr.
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

#include "base/Decimal.h"
#include "gfx/Bitmap.h"
#include "gfx/Picture.h"

namespace {

using lumo::gfx::Bitmap;

// Files larger than this are not read at all.
constexpr std::streamoff kMaxInputBytes = std::streamoff{256} << 20;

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
  std::cerr << "usage: lumo-image decode IN OUT.pam\n"
               "       lumo-image resize IN WIDTH HEIGHT OUT.pam\n";
  return 2;
}

// A target side: a decimal number from 1 to 32768, nothing else.
bool ParseSide(const char* text, int& side) {
  const std::optional<uint64_t> value =
      lumo::ParseDecimal(text, 32768, lumo::LeadingZeros::kAllowed);
  if (!value || *value < 1) return false;
  side = static_cast<int>(*value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bool decode = argc == 4 && std::strcmp(argv[1], "decode") == 0;
  const bool resize = argc == 6 && std::strcmp(argv[1], "resize") == 0;
  int width = 0, height = 0;
  if (!decode && !resize) return Usage();
  if (resize && (!ParseSide(argv[3], width) || !ParseSide(argv[4], height))) return Usage();
  try {
    const std::vector<uint8_t> bytes = ReadFile(argv[2]);
    Bitmap bmp = lumo::gfx::DecodePicture(bytes);
    if (resize) bmp = lumo::gfx::ResampleLanczos3(bmp, width, height);
    WritePam(bmp, argv[argc - 1]);
  } catch (const std::exception& e) {
    std::cerr << "lumo-image: " << argv[2] << ": " << e.what() << "\n";
    return 1;
  }
  return 0;
}

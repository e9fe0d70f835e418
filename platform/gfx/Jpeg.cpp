#include "gfx/Jpeg.h"

// jpeglib.h needs size_t and FILE declared before it.
#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace lumo::gfx {
namespace {

// JCS_EXT_BGRA writes the bytes B, G, R, A: the bitmap's 0xAARRGGBB pixels on
// a little-endian machine.
static_assert(std::endian::native == std::endian::little);

[[noreturn]] void Fail(const std::string& what) { throw DecodeError("JPEG: " + what); }

struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg reports errors through a callback that must not return. The jump
// lands in Decoder::Run, which holds no object with a destructor, so skipping
// libjpeg's own frames is all it does.
extern "C" void OnJpegError(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  cinfo->err->format_message(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// Warnings (level -1) mark damage that libjpeg would decode around: corrupt
// or truncated data. They end the decoding like errors; trace messages
// (levels 0 and up) are dropped.
extern "C" void OnJpegMessage(j_common_ptr cinfo, int level) {
  if (level < 0) OnJpegError(cinfo);
}

// round(a * b / 255) for bytes a and b.
inline uint32_t MulDiv255(uint32_t a, uint32_t b) {
  const uint32_t x = a * b + 128;
  return (x + (x >> 8)) >> 8;
}

class Decoder {
 public:
  Decoder() {
    cinfo_.err = jpeg_std_error(&err_.pub);
    err_.pub.error_exit = OnJpegError;
    err_.pub.emit_message = OnJpegMessage;
    err_.message[0] = '\0';
  }
  ~Decoder() {
    if (created_) jpeg_destroy_decompress(&cinfo_);
  }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Decodes into `out`; false when libjpeg reported an error (Message() says
  // which). Our own failures (size, colour space, memory) throw.
  bool Run(std::span<const uint8_t> bytes, const PictureLimits& limits, Bitmap& out) {
    if (setjmp(err_.jump)) return false;
    // Destroying is safe from here on, even when creating fails half way.
    created_ = true;
    jpeg_create_decompress(&cinfo_);
    jpeg_mem_src(&cinfo_, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo_, TRUE);
    CheckPictureSize("JPEG", cinfo_.image_width, cinfo_.image_height, limits);
    const bool cmyk = cinfo_.jpeg_color_space == JCS_CMYK || cinfo_.jpeg_color_space == JCS_YCCK;
    switch (cinfo_.jpeg_color_space) {
      case JCS_GRAYSCALE:
      case JCS_YCbCr:
      case JCS_RGB:
        cinfo_.out_color_space = JCS_EXT_BGRA;
        break;
      case JCS_CMYK:
      case JCS_YCCK:
        cinfo_.out_color_space = JCS_CMYK;
        break;
      default:
        Fail("unsupported colour space with " + std::to_string(cinfo_.num_components) +
             " components");
    }
    Allocate(out, cmyk);
    jpeg_start_decompress(&cinfo_);
    while (cinfo_.output_scanline < cinfo_.output_height) {
      const int y = int(cinfo_.output_scanline);
      if (cmyk) {
        JSAMPROW row = cmykRow_.data();
        jpeg_read_scanlines(&cinfo_, &row, 1);
        ConvertCmyk(out.Row(y), out.Width());
      } else {
        JSAMPROW rows[16];
        const int n = std::min(16, out.Height() - y);
        for (int i = 0; i < n; ++i) rows[i] = reinterpret_cast<JSAMPROW>(out.Row(y + i));
        jpeg_read_scanlines(&cinfo_, rows, JDIMENSION(n));
      }
    }
    jpeg_finish_decompress(&cinfo_);
    return true;
  }

  const char* Message() const { return err_.message; }

 private:
  void Allocate(Bitmap& out, bool cmyk) {
    const int w = int(cinfo_.image_width), h = int(cinfo_.image_height);
    try {
      if (cmyk) cmykRow_.resize(size_t(w) * 4);
      out = Bitmap(w, h, Bitmap::Unfilled{});
    } catch (const std::bad_alloc&) {
      Fail("not enough memory for a picture of " + std::to_string(w) + " x " + std::to_string(h) +
           " pixels");
    }
  }

  // Adobe's CMYK is stored inverted (255 = no ink), so each colour is the
  // product of its channel and K.
  void ConvertCmyk(uint32_t* dst, int width) const {
    const uint8_t* p = cmykRow_.data();
    for (int x = 0; x < width; ++x, p += 4) {
      dst[x] = 0xFF000000u | (MulDiv255(p[0], p[3]) << 16) | (MulDiv255(p[1], p[3]) << 8) |
               MulDiv255(p[2], p[3]);
    }
  }

  jpeg_decompress_struct cinfo_{};
  ErrorManager err_{};
  bool created_ = false;
  std::vector<uint8_t> cmykRow_;
};

}  // namespace

bool IsJpeg(std::span<const uint8_t> bytes) {
  return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

Bitmap DecodeJpeg(std::span<const uint8_t> bytes, const PictureLimits& limits) {
  if (!IsJpeg(bytes)) Fail("not a JPEG file (no start-of-image marker)");
  if (bytes.size() > std::numeric_limits<unsigned long>::max()) Fail("file too large");
  Decoder decoder;
  Bitmap out;
  if (!decoder.Run(bytes, limits, out)) Fail(decoder.Message());
  return out;
}

}  // namespace lumo::gfx

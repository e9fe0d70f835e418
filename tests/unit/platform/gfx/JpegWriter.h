// JPEG files for tests and benchmarks, written by libjpeg.
#pragma once

// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace lumo::gfx::testing {

// Encodes w x h pixels of `components` bytes each, given in `input` colour
// space, at `quality`; `stored` picks the colour space in the file (JCS_YCCK
// for CMYK input, say), JCS_UNKNOWN keeps libjpeg's default (YCbCr 4:2:0 for
// RGB input).
inline std::vector<uint8_t> EncodeJpeg(const std::vector<uint8_t>& pixels, int w, int h,
                                       int components, J_COLOR_SPACE input, int quality,
                                       J_COLOR_SPACE stored = JCS_UNKNOWN) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = JDIMENSION(w);
  c.image_height = JDIMENSION(h);
  c.input_components = components;
  c.in_color_space = input;
  jpeg_set_defaults(&c);
  if (stored != JCS_UNKNOWN) jpeg_set_colorspace(&c, stored);  // with the Adobe marker
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + size_t(c.next_scanline) * w * components);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  std::vector<uint8_t> out(buffer, buffer + size);
  jpeg_destroy_compress(&c);
  std::free(buffer);
  return out;
}

}  // namespace lumo::gfx::testing

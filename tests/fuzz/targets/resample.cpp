// The resampler on any small picture and target size: the first four bytes
// give the source and target sides (1..64), the rest the source's pixels.
#include <cstring>

#include "FuzzTarget.h"
#include "gfx/Resample.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumo;
  if (size < 4) return 0;
  const int sw = data[0] % 64 + 1, sh = data[1] % 64 + 1;
  const int tw = data[2] % 64 + 1, th = data[3] % 64 + 1;
  gfx::Bitmap src(sw, sh);
  const size_t bytes = std::min(size - 4, src.Pixels().size() * 4);
  std::memcpy(src.Pixels().data(), data + 4, bytes);
  const gfx::Bitmap out = gfx::ResampleLanczos3(src, tw, th);
  fuzz::Require(out.Width() == tw && out.Height() == th, "resampled to the wrong size");
  fuzz::CheckPicture(out);
  return 0;
}

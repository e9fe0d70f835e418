// GIF pictures: banners from the network.
#include "gfx/Gif.h"
#include "FuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumo;
  try {
    fuzz::CheckPicture(gfx::DecodeGif({data, size}, fuzz::kPictureLimits));
  } catch (const gfx::DecodeError&) {
  }
  return 0;
}

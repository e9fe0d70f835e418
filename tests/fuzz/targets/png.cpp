// PNG pictures: banners from the network and the skin's resources.
#include "gfx/Png.h"
#include "FuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumo;
  try {
    fuzz::CheckPicture(gfx::DecodePng({data, size}, fuzz::kPictureLimits));
  } catch (const gfx::DecodeError&) {
  }
  return 0;
}

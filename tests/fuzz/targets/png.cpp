// PNG pictures: banners from the network and the skin's resources.
//
// Each input is decoded with the fastest row un-filtering code the processor
// allows and, where that is not the portable code, again with the portable
// code: both must give the same pixels, or both refuse the input.
#include <optional>

#include "FuzzTarget.h"
#include "gfx/Png.h"
#include "gfx/PngUnfilter.h"

namespace {

using namespace lumo;

std::optional<gfx::Bitmap> Decode(const uint8_t* data, size_t size, gfx::UnfilterCode code) {
  gfx::SetUnfilterCode(code);
  try {
    return gfx::DecodePng({data, size}, fuzz::kPictureLimits);
  } catch (const gfx::DecodeError&) {
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const gfx::UnfilterCode fastest = gfx::FastestUnfilterCode();
  const std::optional<gfx::Bitmap> picture = Decode(data, size, fastest);
  if (picture) fuzz::CheckPicture(*picture);
  if (fastest != gfx::UnfilterCode::kPortable) {
    const std::optional<gfx::Bitmap> portable = Decode(data, size, gfx::UnfilterCode::kPortable);
    gfx::SetUnfilterCode(fastest);
    fuzz::Require(picture == portable, "the portable un-filtering code decodes differently");
  }
  return 0;
}

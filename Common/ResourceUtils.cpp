#include "Common/ResourceUtils.h"

#include <cstring>

#include "gfx/Png.h"

namespace lumo {

size_t TResourceStream::Read(void* buffer, size_t count) {
  size_t n = count < Size() - position_ ? count : Size() - position_;
  if (n > 0) std::memcpy(buffer, bytes_.data() + position_, n);
  position_ += n;
  return n;
}

std::unique_ptr<TResourceStream> OpenResourceStream(sys::Resources& instance, std::string_view name,
                                                    std::string_view type) {
  auto bytes = instance.Find(name, type);
  if (!bytes) return nullptr;
  return std::make_unique<TResourceStream>(*bytes);
}

bool LoadPngResource(sys::Resources& instance, std::string_view name, std::string_view type,
                     gfx::Bitmap& picture) {
  std::unique_ptr<TResourceStream> stream = OpenResourceStream(instance, name, type);
  if (!stream) return false;
  stream->SetPosition(0);
  // Decoded aside first: a decoding error leaves the target untouched and
  // reaches the caller after the stream is released.
  picture = gfx::DecodePng(stream->Remaining());
  return true;
}

}  // namespace lumo

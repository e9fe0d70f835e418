// Reading the pictures built into the running program.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "gfx/Bitmap.h"
#include "sys/Resources.h"

namespace lumo {

// A read-only stream over bytes it does not own (a resource's memory).
class TResourceStream {
 public:
  explicit TResourceStream(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  size_t Size() const { return bytes_.size(); }
  size_t Position() const { return position_; }
  // Positions past the end are clamped to the end.
  void SetPosition(size_t position) { position_ = position < Size() ? position : Size(); }
  // Copies up to `count` bytes from the position on; gives how many it copied.
  size_t Read(void* buffer, size_t count);
  // The bytes from the position to the end, without moving the position.
  std::span<const uint8_t> Remaining() const { return bytes_.subspan(position_); }

 private:
  std::span<const uint8_t> bytes_;
  size_t position_ = 0;
};

// A read stream over the resource `name` of type `type` of the module, or null
// when the module has no such resource. Names and types are matched without
// regard to letter case; a numbered type is written "#" + number.
std::unique_ptr<TResourceStream> OpenResourceStream(sys::Resources& instance, std::string_view name,
                                                    std::string_view type);

// Decodes the PNG resource `name` of type `type` into `picture`. True when the
// resource was found and decoded; false when the module has no such resource,
// and `picture` is left as it was. A resource that is not a valid PNG throws
// gfx::DecodeError (and leaves `picture` as it was).
bool LoadPngResource(sys::Resources& instance, std::string_view name, std::string_view type,
                     gfx::Bitmap& picture);

}  // namespace lumo

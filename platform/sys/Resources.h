// Resources built into the running program (the .rc file's pictures and icon).
//
// A resource is found by its name and its type; both are text, matched without
// regard to letter case, as the system's resource lookup matches them. A type
// (or name) given by number is written "#" + the decimal number, the system's
// own notation: kRcDataType is the numbered raw-data type, which is not the
// same type as one named "RC_DATA".
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace lumo::sys {

// The system's numbered raw-data resource type (RCDATA in a .rc file).
inline constexpr std::string_view kRcDataType = "#10";

class Resources {
 public:
  virtual ~Resources() = default;

  // The bytes of the resource of that name and type, or nullopt when the
  // module has none. The bytes stay valid as long as this object (for the real
  // module: as long as the process).
  virtual std::optional<std::span<const uint8_t>> Find(std::string_view name,
                                                       std::string_view type) = 0;
};

}  // namespace lumo::sys

// The coordinate table of the panel's layout: entries
// "name=left,top,width,height", read by name.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "ui/Geometry.h"

namespace lumo {

// A coordinate table entry that is missing or cannot be read.
class CoordinateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The rectangle of the entry "name=left,top,width,height" of `table` (name
// matched without regard to ASCII case, the first match wins). Throws
// CoordinateError for a missing entry, a field that is not a 32-bit integer
// or a right or bottom edge outside 32 bits.
ui::Rect FindCoordinate(const std::vector<std::string>& table, const std::string& name);

}  // namespace lumo

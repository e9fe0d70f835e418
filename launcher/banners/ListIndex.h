// The index error of the banner lists: an index outside 0 ... count - 1.
#pragma once

#include <stdexcept>
#include <string>

namespace lumo {

// Throws std::out_of_range ("List index out of bounds (5)") unless
// 0 <= index < count.
inline void CheckListIndex(int index, int count) {
  if (index < 0 || index >= count)
    throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
}

}  // namespace lumo

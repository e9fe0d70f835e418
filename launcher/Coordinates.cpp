/*
 * Finds a named layout entry and turns its left, top, width and height text into the edges of a
 * rectangle. A missing name or an unreadable field throws, so the caller gets no partly filled
 * result.
 */
#include "launcher/Coordinates.h"

#include <charconv>
#include <cstdint>
#include <string_view>

#include "base/TextUtils.h"

namespace lumo {

ui::Rect FindCoordinate(const std::vector<std::string>& table, const std::string& name) {
  std::string_view value;
  // Kept apart from value: an entry "left1=" is found with an empty value and must fail on its
  // fields, not as missing.
  bool found = false;
  for (const std::string& entry : table) {
    size_t eq = entry.find('=');
    if (eq != std::string::npos && SameTextAscii(std::string_view(entry).substr(0, eq), name)) {
      value = std::string_view(entry).substr(eq + 1);
      found = true;
      break;
    }
  }
  if (!found) throw CoordinateError("coordinate table has no entry \"" + name + "\"");

  int32_t field[4];
  for (int i = 0; i < 4; ++i) {
    size_t comma = value.find(',');
    if (comma == std::string_view::npos && i < 3)
      throw CoordinateError("coordinate entry \"" + name + "\" has " + std::to_string(i + 1) +
                            " fields, not four");
    // std::from_chars does not skip leading blanks, so padding as in "home1=   350" has to go
    // first.
    std::string_view text = TrimControls(value.substr(0, comma));
    value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    auto [stop, ec] = std::from_chars(begin, end, field[i]);
    // Parsing must reach the end of the field, so "12px" is refused.
    if (text.empty() || ec != std::errc() || stop != end)
      throw CoordinateError("coordinate entry \"" + name + "\": field " + std::to_string(i + 1) +
                            " \"" + std::string(text) + "\" is not an integer");
  }
  // Added in 64 bits so the sum cannot overflow before the range check; "left1=0,109,40,90" gives
  // right 40 and bottom 199.
  int64_t right = int64_t{field[0]} + field[2];
  int64_t bottom = int64_t{field[1]} + field[3];
  if (right > INT32_MAX || right < INT32_MIN || bottom > INT32_MAX || bottom < INT32_MIN)
    throw CoordinateError("coordinate entry \"" + name + "\" is out of range");
  return {field[0], field[1], static_cast<int>(right), static_cast<int>(bottom)};
}

}  // namespace lumo

// Coordinate table entries "name=left,top,width,height", one per line.
#include <string>
#include <string_view>
#include <vector>

#include "FuzzTarget.h"
#include "launcher/Coordinates.h"

// Splits the input into lines and looks up five fixed names plus each entry's own; a lookup must
// give a consistent rectangle or raise CoordinateError.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumo;
  std::vector<std::string> table;
  std::string_view text = fuzz::AsText(data, size);
  while (!text.empty()) {
    const size_t end = text.find('\n');
    table.emplace_back(text.substr(0, end));
    // Without the npos case, npos + 1 would wrap to 0 and the last line would repeat forever.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  // These five may be missing from the table; the `i < 5` below exempts them, so change both
  // together.
  std::vector<std::string> names = {"banner1", "banner2", "version", "agencyName", "home"};
  for (const std::string& entry : table) {
    const size_t eq = entry.find('=');
    if (eq != std::string::npos) names.push_back(entry.substr(0, eq));
  }
  for (size_t i = 0; i < names.size(); ++i) {
    try {
      const ui::Rect r = FindCoordinate(table, names[i]);
      // Subtracting in 64 bits keeps extreme edges from overflowing here.
      fuzz::Require(
          int64_t{r.right} - r.left == r.Width() && int64_t{r.bottom} - r.top == r.Height(),
          "rectangle edges and size disagree");
    } catch (const CoordinateError& e) {
      // A name taken from an entry is always found, whatever its fields hold.
      fuzz::Require(
          i < 5 || !std::string_view(e.what()).starts_with("coordinate table has no entry"),
          "an entry's own name was not found");
    }
  }
  return 0;
}

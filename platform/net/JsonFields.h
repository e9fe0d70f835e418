// Reading JSON replies as rows of text fields.
//
// The zone API and the banner feeds are read the same way: a JSON object is
// one row, each of its members one text field named by its key. Read as
// text, a string gives its content, a number its digits exactly as the reply
// wrote them ("1.50" stays "1.50"), null gives empty text, true and false
// give "true" and "false", and an object or array gives its JSON text without
// white space. Field names are matched without regard to ASCII case; when a
// row has two members whose names match, the later one counts.
//
// Two shapes:
//   - ReadJsonObject: the reply's top-level object is the only row;
//   - ReadJsonRows: the value at a path (e.g. "top_list[0].bottom_list") is
//     read; an array gives one row per element (each must be an object), an
//     object gives one row.
// The fields of the table are the union of the rows' keys: a key that some
// rows lack reads as empty text in those rows, a key that no row has is an
// error.
//
// A value is checked only when it is read: one longer than kMaxFieldUnits
// UTF-16 units is refused (never cut), so long members nobody reads do no
// harm. Every failure raises JsonReadError with a message that says what was
// wrong; the reading never reaches past the reply, whatever it holds.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace lumo::net {

class JsonReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The width of a text field, in UTF-16 units.
inline constexpr size_t kMaxFieldUnits = 255;
// The largest reply that is read; a reply is also requested with this limit.
inline constexpr size_t kMaxJsonReplyBytes = size_t{1} << 20;  // 1 MiB

class JsonTable {
 public:
  using Row = std::vector<std::pair<std::string, std::string>>;  // key, text, in reply order

  size_t RowCount() const { return rows_.size(); }
  // The text of `field` in row `row`: "" when the row lacks it. Throws
  // JsonReadError when no row has the field or the text is too long.
  std::string Field(size_t row, std::string_view field) const;
  // The text of `field` in the first row (the single-object shape).
  std::string Field(std::string_view field) const { return Field(0, field); }
  // True when some row has the field.
  bool HasField(std::string_view field) const;

  const std::vector<Row>& Rows() const { return rows_; }

 private:
  friend class JsonTableBuilder;
  std::vector<Row> rows_;
  std::unordered_set<std::string> fields_;  // every row's names, ASCII lower case
};

// The reply's top-level object as one row. Throws JsonReadError when the
// reply is not JSON, is not an object or is larger than kMaxJsonReplyBytes.
JsonTable ReadJsonObject(std::string_view reply);

// The rows at `path`: keys separated by ".", an array element as "[n]"
// (keys are matched exactly). Throws JsonReadError when the reply is not
// JSON or too large, when the path is not in the reply, when the value at the
// path is neither an array nor an object, or when an element is not an object.
JsonTable ReadJsonRows(std::string_view reply, std::string_view path);

}  // namespace lumo::net

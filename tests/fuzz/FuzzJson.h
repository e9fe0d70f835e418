// Checks shared by the targets that read JSON replies into text fields.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "FuzzTarget.h"
#include "net/JsonFields.h"
#include "sys/Utf16.h"

namespace lumo::fuzz {

// Reads every field of every row: each either gives text of at most
// kMaxFieldUnits UTF-16 units or raises JsonReadError (too long, never cut).
inline void ReadEveryField(const net::JsonTable& table) {
  for (size_t row = 0; row < table.RowCount(); ++row) {
    for (const auto& [key, text] : table.Rows()[row]) {
      Require(table.HasField(key), "a row's own key is not a field of the table");
      try {
        const std::string value = table.Field(row, key);
        Require(Utf16Length(value) <= net::kMaxFieldUnits, "a field longer than the limit");
      } catch (const net::JsonReadError&) {
        Require(Utf16Length(text) > net::kMaxFieldUnits, "a field refused though short enough");
      }
    }
  }
}

// The input cut at its first NUL byte into two texts (the second empty when
// there is none): two replies in a row, e.g. both steps of a sign-in.
inline std::pair<std::string, std::string> SplitAtNul(std::string_view input) {
  const size_t nul = input.find('\0');
  if (nul == std::string_view::npos) return {std::string(input), std::string()};
  return {std::string(input.substr(0, nul)), std::string(input.substr(nul + 1))};
}

}  // namespace lumo::fuzz

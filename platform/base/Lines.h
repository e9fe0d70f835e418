// The two ways our text formats end their lines, read in one place.
//
// kCrLf is for the files our own tools write (the install record, a delta's
// index, a version file's signed lines): every line ends with CR LF, and a
// CR or LF anywhere else makes the text malformed. kCrOrLf is for text that
// people and other programs write (line 1 of the version file, the cache
// setting's INI file): a line ends at CR LF, a lone CR or a lone LF.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace lumo {

enum class LineEnds { kCrLf, kCrOrLf };

// Reads `text` one line at a time, without copying it.
class LineReader {
 public:
  LineReader(std::string_view text, LineEnds mode) : text_(text), mode_(mode) {}

  // The next line without its line end; nullopt once the text is used up
  // (an empty text has no line; a text ending in a line end has no empty
  // line after it). With kCrLf, a line whose first CR or LF is not a CR LF
  // is returned up to that character, Ended() is false, and the reader is
  // at the end of the text: nothing after it is read.
  std::optional<std::string_view> Next() {
    if (offset_ >= text_.size()) return std::nullopt;
    const std::string_view rest = text_.substr(offset_);
    const size_t stop = rest.find_first_of("\r\n");
    ended_ = stop != std::string_view::npos;
    size_t endLength = 0;
    if (ended_) {
      const bool crLf = rest[stop] == '\r' && stop + 1 < rest.size() && rest[stop + 1] == '\n';
      endLength = crLf ? 2 : 1;
      if (mode_ == LineEnds::kCrLf && !crLf) ended_ = false;
    }
    offset_ = ended_ ? offset_ + stop + endLength : text_.size();
    return rest.substr(0, stop);
  }

  // Whether the line last returned ended with a line end of the mode:
  // false for a last line cut short (and, with kCrLf, a malformed one).
  bool Ended() const { return ended_; }

  // Where the next line begins in the text: just past the line end of the
  // line last returned (the text's size once it is used up).
  size_t Offset() const { return offset_; }

 private:
  std::string_view text_;
  LineEnds mode_;
  size_t offset_ = 0;
  bool ended_ = false;
};

}  // namespace lumo

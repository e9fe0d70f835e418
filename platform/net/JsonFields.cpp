#include "net/JsonFields.h"

#include <cstdint>
#include <iterator>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "base/Decimal.h"
#include "base/TextUtils.h"
#include "base/Utf16.h"

namespace lumo::net {

namespace {

// One step of a path: a member key or an array index.
struct Segment {
  bool isIndex = false;
  std::string key;
  size_t index = 0;
};

std::vector<Segment> ParsePath(std::string_view path) {
  std::vector<Segment> out;
  size_t i = 0;
  while (i < path.size()) {
    if (path[i] == '.') {
      ++i;
      continue;
    }
    Segment s;
    if (path[i] == '[') {
      const size_t close = path.find(']', i);
      if (close == std::string_view::npos || close == i + 1)
        throw std::invalid_argument("bad JSON path: " + std::string(path));
      s.isIndex = true;
      const std::optional<uint64_t> index =
          ParseDecimal(path.substr(i + 1, close - i - 1), SIZE_MAX, LeadingZeros::kAllowed);
      if (!index) throw std::invalid_argument("bad JSON path: " + std::string(path));
      s.index = static_cast<size_t>(*index);
      i = close + 1;
    } else {
      const size_t end = path.find_first_of(".[", i);
      s.key = std::string(path.substr(i, end == std::string_view::npos ? end : end - i));
      i = end == std::string_view::npos ? path.size() : end;
    }
    out.push_back(std::move(s));
  }
  return out;
}

// An iterator over the reply that records how far the parser has read, so
// that the handler can find the text of the token it is told about.
class TrackingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  TrackingIterator(const char* p, const char** furthest) : p_(p), furthest_(furthest) {}
  reference operator*() const { return *p_; }
  TrackingIterator& operator++() {
    *furthest_ = ++p_;
    return *this;
  }
  TrackingIterator operator++(int) {
    TrackingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const TrackingIterator& other) const { return p_ == other.p_; }
  bool operator!=(const TrackingIterator& other) const { return p_ != other.p_; }

 private:
  const char* p_;
  const char** furthest_;
};

bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// JSON text without the white space between its tokens.
std::string Compact(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  bool inString = false, escaped = false;
  for (char c : json) {
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (IsJsonSpace(c)) {
      continue;
    }
    out += c;
  }
  return out;
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace

// The SAX handler that builds the table while the reply is parsed. It keeps
// one frame per open object or array and never recurses, so any nesting the
// size limit allows is read with constant stack.
class JsonTableBuilder {
 public:
  using json = nlohmann::json;

  JsonTableBuilder(std::string_view reply, std::string_view path, bool objectOnly)
      : reply_(reply), pathText_(path), path_(ParsePath(path)), objectOnly_(objectOnly) {}

  JsonTable Build() {
    if (reply_.size() > kMaxJsonReplyBytes)
      throw JsonReadError("The reply is larger than " + std::to_string(kMaxJsonReplyBytes) +
                          " bytes");
    const char* furthest = reply_.data();
    furthest_ = &furthest;
    TrackingIterator first(reply_.data(), &furthest),
        last(reply_.data() + reply_.size(), &furthest);
    const bool ok = json::sax_parse(first, last, this);
    if (!error_.empty()) throw JsonReadError(error_);
    if (!ok) throw JsonReadError("The reply is not JSON");
    if (!found_)
      throw JsonReadError(path_.empty() ? "The reply is not a JSON object"
                                        : "The reply has no " + Quoted(pathText_));
    return std::move(table_);
  }

  // The SAX interface.
  bool null() { return Scalar({}); }
  bool boolean(bool value) { return Scalar(value ? "true" : "false"); }
  bool number_integer(json::number_integer_t) { return Scalar(RawNumber()); }
  bool number_unsigned(json::number_unsigned_t) { return Scalar(RawNumber()); }
  bool number_float(json::number_float_t, const std::string&) { return Scalar(RawNumber()); }
  bool string(std::string& value) { return Scalar(std::move(value)); }
  bool binary(json::binary_t&) { return Fail("The reply is not JSON"); }
  bool start_object(size_t) { return Open(false); }
  bool start_array(size_t) { return Open(true); }
  bool key(std::string& name) {
    frames_.back().key = std::move(name);
    return true;
  }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }
  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception& e) {
    // The library's message begins with its own tag, "[json.exception...] ",
    // and ends with the token it read last ("; last read: '...'"), which is
    // a piece of the reply: the message is logged, and a reply may carry a
    // secret that only the reply's own masking knows where to find.
    std::string_view what = e.what();
    if (const size_t tag = what.find("] "); tag != std::string_view::npos)
      what.remove_prefix(tag + 2);
    if (const size_t last = what.find("; last read:"); last != std::string_view::npos)
      what = what.substr(0, last);
    return Fail("The reply is not JSON: " + std::string(what));
  }

 private:
  struct Frame {
    bool isArray = false;
    size_t count = 0;  // elements begun so far (arrays)
    size_t index = 0;  // index of the current element (arrays)
    std::string key;   // key of the current member (objects)
  };
  // Where a value sits relative to what is being read.
  enum class Place { kOther, kTarget, kElement, kField };

  size_t Offset() const { return static_cast<size_t>(*furthest_ - reply_.data()); }

  // The number token just read: the parser has read one character past it
  // (the character that ended it) unless the reply ended right after it.
  std::string RawNumber() const {
    size_t end = Offset();
    if (end > 0 && !(reply_[end - 1] >= '0' && reply_[end - 1] <= '9')) --end;
    size_t begin = end;
    while (begin > 0 &&
           std::string_view("0123456789+-.eE").find(reply_[begin - 1]) != std::string_view::npos)
      --begin;
    return std::string(reply_.substr(begin, end - begin));
  }

  bool Fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
  }

  bool AtPath() const {
    if (frames_.size() != path_.size()) return false;
    for (size_t i = 0; i < path_.size(); ++i) {
      const Frame& f = frames_[i];
      const Segment& s = path_[i];
      if (f.isArray != s.isIndex || (f.isArray ? f.index != s.index : f.key != s.key)) return false;
    }
    return true;
  }

  // Places the value that begins now, and counts it as an element of its array.
  Place Locate() {
    if (!frames_.empty() && frames_.back().isArray) frames_.back().index = frames_.back().count++;
    const size_t depth = frames_.size();
    if (targetOpen_) {
      if (targetIsArray_ && depth == targetFrame_ + 1) return Place::kElement;
      if (rowOpen_ && depth == rowFrame_ + 1 && !capturing_) return Place::kField;
      return Place::kOther;
    }
    return AtPath() ? Place::kTarget : Place::kOther;
  }

  void BeginRow(size_t frame) {
    table_.rows_.emplace_back();
    rowFields_.clear();
    rowOpen_ = true;
    rowFrame_ = frame;
  }

  // Looked up by folded name, so that a row of many members is read in
  // linear time.
  void SetField(const std::string& name, std::string text) {
    JsonTable::Row& row = table_.rows_.back();
    std::string folded = AsciiLower(name);
    const auto [it, added] = rowFields_.try_emplace(folded, row.size());
    if (added) {
      row.emplace_back(name, std::move(text));
      table_.fields_.insert(std::move(folded));
    } else {
      row[it->second].second = std::move(text);
    }
  }

  std::string NotAList() const {
    return path_.empty() ? "The reply is not a JSON object"
                         : Quoted(pathText_) + " in the reply is neither a list nor an object";
  }
  std::string NotAnObject() const {
    return "Element " + std::to_string(frames_.back().index) + " of " + Quoted(pathText_) +
           " is not an object";
  }

  bool Scalar(std::string text) {
    switch (Locate()) {
      case Place::kTarget:
        found_ = true;
        return Fail(NotAList());
      case Place::kElement:
        return Fail(NotAnObject());
      case Place::kField:
        SetField(frames_.back().key, std::move(text));
        break;
      case Place::kOther:
        break;
    }
    return true;
  }

  bool Open(bool isArray) {
    const size_t frame = frames_.size();  // the index the new frame takes
    switch (Locate()) {
      case Place::kTarget:
        if (isArray && objectOnly_) {
          found_ = true;
          return Fail(NotAList());
        }
        // A later value at the same path (a repeated key) replaces an earlier one.
        found_ = true;
        table_ = JsonTable();
        targetOpen_ = true;
        targetIsArray_ = isArray;
        targetFrame_ = frame;
        if (!isArray) BeginRow(frame);
        break;
      case Place::kElement:
        if (isArray) return Fail(NotAnObject());
        BeginRow(frame);
        break;
      case Place::kField:
        capturing_ = true;
        captureFrame_ = frame;
        captureKey_ = frames_.back().key;
        captureStart_ = Offset() - 1;  // the opening bracket was the last character read
        break;
      case Place::kOther:
        break;
    }
    frames_.push_back({isArray, 0, 0, {}});
    return true;
  }

  bool Close() {
    frames_.pop_back();
    const size_t frame = frames_.size();  // the index of the frame just closed
    if (capturing_ && frame == captureFrame_) {
      capturing_ = false;
      SetField(captureKey_, Compact(reply_.substr(captureStart_, Offset() - captureStart_)));
    }
    if (rowOpen_ && frame == rowFrame_) rowOpen_ = false;
    if (targetOpen_ && frame == targetFrame_) targetOpen_ = false;
    return true;
  }

  std::string_view reply_;
  std::string pathText_;
  std::vector<Segment> path_;
  bool objectOnly_;
  const char** furthest_ = nullptr;

  std::vector<Frame> frames_;
  JsonTable table_;
  std::string error_;
  bool found_ = false;
  bool targetOpen_ = false, targetIsArray_ = false;
  size_t targetFrame_ = 0;
  bool rowOpen_ = false;
  size_t rowFrame_ = 0;
  std::unordered_map<std::string, size_t> rowFields_;  // the open row's folded names -> position
  bool capturing_ = false;
  size_t captureFrame_ = 0, captureStart_ = 0;
  std::string captureKey_;
};

std::string JsonTable::Field(size_t row, std::string_view field) const {
  if (row < rows_.size())
    for (const auto& [name, text] : rows_[row])
      if (SameTextAscii(name, field)) {
        const size_t units = Utf16Length(text);
        if (units > kMaxFieldUnits)
          throw JsonReadError("The value of " + Quoted(field) + " is " + std::to_string(units) +
                              " characters long; at most " + std::to_string(kMaxFieldUnits) +
                              " are read");
        return text;
      }
  if (!HasField(field)) throw JsonReadError("The reply has no " + Quoted(field));
  return {};
}

bool JsonTable::HasField(std::string_view field) const {
  return fields_.count(AsciiLower(std::string(field))) > 0;
}

JsonTable ReadJsonObject(std::string_view reply) {
  return JsonTableBuilder(reply, {}, true).Build();
}

JsonTable ReadJsonRows(std::string_view reply, std::string_view path) {
  return JsonTableBuilder(reply, path, false).Build();
}

}  // namespace lumo::net

// UTF-16 views of UTF-8 text, for the rules that count or walk 16-bit units
// (an encoder that works unit by unit, a field limit of 255 characters, "the
// first ten characters" of a value) while the text itself stays UTF-8.
//
// Decoding is lenient, as text from outside may be anything: a byte that does
// not start a well-formed sequence decodes to U+FFFD, one unit per byte. A
// three-byte sequence that encodes a surrogate code point (which well-formed
// UTF-8 never holds) decodes to that lone unit, so such text survives a round
// trip through UTF-16 unchanged.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/TextUtils.h"

namespace lumo {

namespace utf8_detail {

// The code point starting at s[i] and the number of bytes it takes; a byte
// that starts no well-formed sequence gives U+FFFD and 1.
inline char32_t Decode(std::string_view s, size_t i, size_t& length) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const auto cont = [&](size_t k) { return i + k < s.size() && (b(k) & 0xC0) == 0x80; };
  const unsigned char lead = b(0);
  length = 1;
  if (lead < 0x80) return lead;
  if (lead >= 0xC2 && lead <= 0xDF && cont(1)) {
    length = 2;
    return char32_t(lead & 0x1F) << 6 | (b(1) & 0x3F);
  }
  if (lead >= 0xE0 && lead <= 0xEF && cont(1) && cont(2)) {
    const char32_t cp = char32_t(lead & 0x0F) << 12 | char32_t(b(1) & 0x3F) << 6 | (b(2) & 0x3F);
    if (cp >= 0x800) {
      length = 3;
      return cp;
    }
  }
  if (lead >= 0xF0 && lead <= 0xF4 && cont(1) && cont(2) && cont(3)) {
    const char32_t cp = char32_t(lead & 0x07) << 18 | char32_t(b(1) & 0x3F) << 12 |
                        char32_t(b(2) & 0x3F) << 6 | (b(3) & 0x3F);
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      length = 4;
      return cp;
    }
  }
  return 0xFFFD;
}

}  // namespace utf8_detail

// Calls `unit(char16_t)` for each UTF-16 unit of the text, in order.
template <typename UnitSink>
void ForEachUtf16Unit(std::string_view utf8, UnitSink&& unit) {
  for (size_t i = 0, length = 0; i < utf8.size(); i += length) {
    const char32_t cp = utf8_detail::Decode(utf8, i, length);
    if (cp >= 0x10000) {
      unit(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      unit(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      unit(static_cast<char16_t>(cp));
    }
  }
}

inline std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  ForEachUtf16Unit(utf8, [&](char16_t u) { out += u; });
  return out;
}

// What a decoder makes of a surrogate unit that is not half of a pair.
enum class LoneSurrogate {
  kKeep,     // the unit as a code point of its own (see above: it round-trips)
  kReplace,  // U+FFFD, for text that must be well-formed
};

// The one UTF-16 decoder: calls `sink(char32_t)` for each code point of the
// `count` units that `unitAt(i)` gives. A surrogate pair becomes its
// character; a lone surrogate is treated as `lone` says.
template <typename UnitAt, typename Sink>
void DecodeUtf16(size_t count, UnitAt&& unitAt, LoneSurrogate lone, Sink&& sink) {
  for (size_t i = 0; i < count; ++i) {
    char32_t cp = unitAt(i);
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < count) {
      const char32_t low = unitAt(i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    if (lone == LoneSurrogate::kReplace && cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
    sink(cp);
  }
}

// UTF-16 to UTF-8; a lone surrogate is kept as its three-byte form by
// default (see above).
inline std::string Utf16ToUtf8(std::u16string_view utf16,
                               LoneSurrogate lone = LoneSurrogate::kKeep) {
  std::string out;
  out.reserve(utf16.size());
  DecodeUtf16(
      utf16.size(), [&](size_t i) { return utf16[i]; }, lone,
      [&](char32_t cp) { AppendUtf8(out, cp); });
  return out;
}

// The number of UTF-16 units the text takes.
inline size_t Utf16Length(std::string_view utf8) {
  size_t n = 0;
  ForEachUtf16Unit(utf8, [&](char16_t) { ++n; });
  return n;
}

// The text of the first `units` UTF-16 units (all of it when shorter). A
// surrogate pair that the limit would split is left out whole.
inline std::string Utf16Prefix(std::string_view utf8, size_t units) {
  std::u16string text = Utf8ToUtf16(utf8);
  if (text.size() > units) {
    const bool splitsPair = units > 0 && text[units - 1] >= 0xD800 && text[units - 1] <= 0xDBFF;
    text.resize(splitsPair ? units - 1 : units);
  }
  return Utf16ToUtf8(text);
}

}  // namespace lumo

/*
 * Percent-encodes text for URLs in two styles: EncodeQueryValue goes byte by byte, URLEncode by
 * decoded UTF-16 characters.
 */
#include "Common/StringUtils.h"

#include "base/TextUtils.h"
#include "base/Utf16.h"

namespace lumo {

namespace {

bool IsAsciiAlnum(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

void AppendPercentUtf8(std::string& out, char32_t cp) {
  std::string bytes;
  AppendUtf8(bytes, cp);
  for (char b : bytes) AppendPercent(out, static_cast<unsigned char>(b));
}

}  // namespace

std::string EncodeQueryValue(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() * 3);
  for (char c : utf8) {
    // Plain char may be signed; the cast keeps a byte such as 0xEA at 234 instead of a negative
    // number.
    const auto byte = static_cast<unsigned char>(c);
    if (IsAsciiAlnum(byte) || c == '-' || c == '.' || c == '_')
      out += c;
    else
      AppendPercent(out, byte);
  }
  return out;
}

std::string URLEncode(std::u16string_view text) {
  static constexpr std::string_view kKept = "!$'()*-.@_";
  std::string out;
  out.reserve(text.size() * 3);
  DecodeUtf16(
      text.size(), [&](size_t i) { return text[i]; }, LoneSurrogate::kReplace,
      [&](char32_t u) {
        // Must come first: the branches below narrow `u` to one byte, which holds only for values
        // under 0x80. A literal '+' is not in kKept and becomes %2B, which keeps it distinct from
        // a space.
        if (u >= 0x80)
          AppendPercentUtf8(out, u);
        else if (IsAsciiAlnum(u) || kKept.find(static_cast<char>(u)) != std::string_view::npos)
          out += static_cast<char>(u);
        else if (u == ' ')
          out += '+';
        else
          AppendPercent(out, static_cast<unsigned char>(u));
      });
  return out;
}

std::string URLEncode(std::string_view utf8) { return URLEncode(Utf8ToUtf16(utf8)); }

}  // namespace lumo

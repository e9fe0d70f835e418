#include "launcher/MaskSecrets.h"

#include <algorithm>
#include <optional>

#include "base/TextUtils.h"
#include "base/Utf16.h"
#include "lumo/Settings.h"

namespace lumo {

namespace {

constexpr size_t kCredentialShown = 10;

bool IsNameChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Where the value of a member or parameter lies: [begin, end) without its quotes.
struct ValueSpan {
  size_t begin, end;
};

// The value after a name that ends at `pos`: past the name's closing quote
// (escaped or not) and blanks, a ":" or "=", blanks, then a string in
// "...", \"...\" or '...' (to its closing quote, or the end of the text), or a
// bare value up to the next delimiter. nullopt when no ":" or "=" follows.
std::optional<ValueSpan> ValueAfterName(std::string_view text, size_t pos) {
  size_t i = pos;
  while (i < text.size() && (text[i] == '"' || text[i] == '\'' || text[i] == '\\')) ++i;
  while (i < text.size() && IsBlank(text[i])) ++i;
  if (i >= text.size() || (text[i] != ':' && text[i] != '=')) return std::nullopt;
  ++i;
  while (i < text.size() && IsBlank(text[i])) ++i;
  const std::string_view rest = text.substr(i);
  size_t begin = i, end;
  if (rest.starts_with("\\\"")) {
    begin = i + 2;
    end = text.find("\\\"", begin);
  } else if (rest.starts_with('"')) {
    begin = i + 1;
    for (end = begin; end < text.size() && text[end] != '"'; ++end)
      if (text[end] == '\\') ++end;  // an escaped character, a quote included
  } else if (rest.starts_with('\'')) {
    begin = i + 1;
    end = text.find('\'', begin);
  } else {
    end = text.find_first_of("&#,;}] \t\r\n\"'<>", begin);
  }
  return ValueSpan{begin, std::min(end, text.size())};
}

std::string CutCredential(std::string_view value) {
  if (Utf16Length(value) <= kCredentialShown) return std::string(value);
  return CredentialForLog(value) + " ...";
}

// Every occurrence of `what` in `text`, compared without regard to ASCII
// case, replaced by `with`.
void ReplaceAll(std::string& text, std::string_view what, std::string_view with) {
  if (what.empty()) return;
  const std::string lower = AsciiLower(text), needle = AsciiLower(std::string(what));
  std::string out;
  size_t copied = 0;
  for (size_t at = lower.find(needle); at != std::string::npos;
       at = lower.find(needle, at + needle.size())) {
    out.append(text, copied, at - copied);
    out += with;
    copied = at + needle.size();
  }
  if (copied == 0) return;
  out.append(text, copied);
  text = std::move(out);
}

}  // namespace

std::string MaskSecrets(std::string_view text, std::string_view credential) {
  static constexpr std::string_view kCredential = "credential", kApiKey = "apikey";
  const std::string lower = AsciiLower(std::string(text));
  std::string out;
  size_t copied = 0;
  // The next occurrence of each name at or after the scan position.
  size_t nextCredential = lower.find(kCredential), nextKey = lower.find(kApiKey);
  while (nextCredential != std::string::npos || nextKey != std::string::npos) {
    const bool isKey = nextKey < nextCredential;
    const size_t at = isKey ? nextKey : nextCredential;
    const size_t nameEnd = at + (isKey ? kApiKey : kCredential).size();
    std::optional<ValueSpan> value;
    if ((at == 0 || !IsNameChar(text[at - 1])) &&
        (nameEnd == text.size() || !IsNameChar(text[nameEnd])))
      value = ValueAfterName(text, nameEnd);
    size_t from = at + 1;
    if (value) {
      out.append(text.substr(copied, value->begin - copied));
      const std::string_view shown = text.substr(value->begin, value->end - value->begin);
      out += isKey ? std::string(kApiKeyMask) : CutCredential(shown);
      copied = from = value->end;
    }
    if (nextCredential < from) nextCredential = lower.find(kCredential, from);
    if (nextKey < from) nextKey = lower.find(kApiKey, from);
  }
  out.append(text.substr(copied));
  ReplaceAll(out, settings::kZoneApiKey, kApiKeyMask);
  if (Utf16Length(credential) > kCredentialShown)
    ReplaceAll(out, credential, CutCredential(credential));
  return out;
}

std::string CredentialForLog(std::string_view credential) { return Utf16Prefix(credential, 10); }

}  // namespace lumo

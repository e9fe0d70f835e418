/*
 * Finds the cache server's address and the reports switch in the install folder's ini file, and
 * builds download addresses on that cache. Both readers load the whole file through
 * ReadSettingText, which turns a missing, oversized or unreadable file into nullopt, and pick one
 * value out of it with FindIniValue. An address then passes NormaliseCacheAddress, whose closing
 * slash CacheUrl counts on when it joins a path. Nothing is kept between calls, so each one reads
 * the file anew.
 */
#include "updater/CacheSetting.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "Common/PathUtils.h"
#include "base/Decimal.h"
#include "base/Lines.h"
#include "base/TextUtils.h"
#include "base/Utf16.h"

namespace lumo {

namespace {

constexpr std::string_view kScheme = "http://";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr size_t kMaxHostChars = 253;
constexpr size_t kMaxLabelChars = 63;
// How much of a refused value the log line quotes, in UTF-16 units.
constexpr size_t kLoggedValueChars = 200;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool IsHost(std::string_view host) {
  if (host.empty() || host.size() > kMaxHostChars) return false;
  std::vector<std::string_view> labels;
  // Splits at every dot and keeps empty pieces, so "a..b" gives "a", "" and "b", and "a." ends in
  // "". The loop below refuses the empty label, which also means the last label has at least one
  // character when it is tested for digits.
  for (size_t start = 0;;) {
    const size_t dot = host.find('.', start);
    labels.push_back(host.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (std::string_view label : labels) {
    if (label.empty() || label.size() > kMaxLabelChars) return false;
    if (label.front() == '-' || label.back() == '-') return false;
    for (char c : label)
      if (!IsLetter(c) && !IsDigit(c) && c != '-') return false;
  }
  // A name never ends in a number: such a host is an IPv4 address or nothing.
  const std::string_view last = labels.back();
  if (!std::all_of(last.begin(), last.end(), IsDigit)) return true;
  if (labels.size() != 4) return false;
  for (std::string_view label : labels) {
    if (!ParseDecimal(label, 255)) return false;
  }
  return true;
}

// The value of the first "<key>=" line of section [<section>], blanks
// trimmed; nullopt when there is none.
std::optional<std::string_view> FindIniValue(std::string_view text, std::string_view section,
                                             std::string_view key) {
  // Left in place, the mark would be the first bytes of the first line, and a "[cache]" there
  // would not be seen as a section header.
  if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom) text.remove_prefix(kUtf8Bom.size());
  bool inSection = false;
  LineReader lines(text, LineEnds::kCrOrLf);
  while (const auto next = lines.Next()) {
    const std::string_view line = TrimBlanks(*next);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      // Any line that begins with "[" ends the section before it, even one without its "]". The
      // test for "]" comes first, so the name is cut only from lines of two or more characters and
      // size() - 2 cannot wrap. A section that appears twice is entered both times.
      inSection =
          line.back() == ']' && SameTextAscii(TrimBlanks(line.substr(1, line.size() - 2)), section);
      continue;
    }
    const size_t equals = line.find('=');
    if (inSection && equals != std::string_view::npos &&
        SameTextAscii(TrimBlanks(line.substr(0, equals)), key))
      return TrimBlanks(line.substr(equals + 1));
  }
  return std::nullopt;
}

// The text of LUMOUPdate.ini in `installFolder`; nullopt when there is none
// (nothing logged) or it is too large or unreadable (one line through `log`).
std::optional<std::string> ReadSettingText(sys::FileSystem& files, const std::string& installFolder,
                                           const std::function<void(const std::string&)>& log) {
  const std::string path = IncludeTrailingBackslash(installFolder) + kCacheSettingFile;
  const auto tooLarge = [&](uint64_t size) {
    log("(오류)캐시 설정 파일이 너무 큽니다. 사용하지 않습니다. 파일=" + path +
        " 크기=" + std::to_string(size));
  };
  try {
    const std::unique_ptr<sys::ReadableFile> in = files.OpenForReading(path);
    const uint64_t size = in->Size();
    // Checked before the read, so an oversized file is not loaded into memory.
    if (size > kMaxCacheSettingBytes) {
      tooLarge(size);
      return std::nullopt;
    }
    // One byte more than the limit shows a file that grew since it was measured.
    std::string text = in->ReadUpTo(kMaxCacheSettingBytes + 1);
    if (text.size() > kMaxCacheSettingBytes) {
      tooLarge(text.size());
      return std::nullopt;
    }
    return text;
  } catch (const sys::FileError& e) {
    if (e.Kind() == sys::FileErrorKind::kNotFound) return std::nullopt;
    log("(오류)캐시 설정 파일을 읽을 수 없습니다. 사용하지 않습니다. 파일=" + path +
        " 이유=" + e.Reason());
    return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> NormaliseCacheAddress(std::string_view value) {
  // substr cuts at the end of a short value, so "http" merely compares unequal. Once this passes,
  // the value has at least the scheme's length, which the next substr needs in order not to throw.
  if (!SameTextAscii(value.substr(0, kScheme.size()), kScheme)) return std::nullopt;
  std::string_view rest = value.substr(kScheme.size());
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  std::string_view host = rest;
  if (const size_t colon = rest.find(':'); colon != std::string_view::npos) {
    host = rest.substr(0, colon);
    const std::optional<uint64_t> port = ParseDecimal(rest.substr(colon + 1), 65535);
    // ParseDecimal is given only an upper bound, so port 0 is ruled out here.
    if (!port || *port == 0) return std::nullopt;
  }
  if (!IsHost(host)) return std::nullopt;
  return std::string(kScheme) + std::string(rest) + "/";
}

std::optional<std::string> ReadCacheAddress(sys::FileSystem& files,
                                            const std::string& installFolder,
                                            const std::function<void(const std::string&)>& log) {
  const std::optional<std::string> text = ReadSettingText(files, installFolder, log);
  if (!text) return std::nullopt;
  // The view points into `text`, which must stay alive and unchanged for as long as `value` is
  // used.
  const std::optional<std::string_view> value = FindIniValue(*text, "cache", "address");
  if (!value || value->empty()) return std::nullopt;
  if (std::optional<std::string> address = NormaliseCacheAddress(*value)) return address;
  log("(오류)캐시 서버 주소가 올바르지 않습니다. 사용하지 않습니다. address=" +
      Utf16Prefix(*value, kLoggedValueChars));
  return std::nullopt;
}

bool ReportsTurnedOff(sys::FileSystem& files, const std::string& installFolder) {
  const std::optional<std::string> text =
      ReadSettingText(files, installFolder, [](const std::string&) {});
  if (!text) return false;
  const std::optional<std::string_view> value = FindIniValue(*text, "reports", "send");
  // Compared as text, not as a number: "00" leaves the reports on.
  return value && *value == "0";
}

std::string CacheUrl(std::string_view cacheAddress, std::string_view path) {
  if (!cacheAddress.empty() && cacheAddress.back() == '/' && !path.empty() && path.front() == '/')
    path.remove_prefix(1);
  return std::string(cacheAddress) + std::string(path);
}

}  // namespace lumo

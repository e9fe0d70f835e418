#include "Common/VersionUtils.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "Common/Format.h"
#include "base/Decimal.h"
#include "base/Lines.h"
#include "base/TextUtils.h"
#include "base/Utf16.h"
#include "lumo/Settings.h"

namespace lumo {

namespace {

void Log(const VersionLog& log, std::string_view fmt, const std::string& arg) {
  if (!log) return;
  if (auto line = Format(fmt, arg)) log(*line);
}

void Log(const VersionLog& log, std::string_view fmt, const std::string& a, const std::string& b) {
  if (!log) return;
  if (auto line = Format(fmt, a, b)) log(*line);
}

// UTF-16 bytes (without their mark) to UTF-8; a lone surrogate becomes U+FFFD
// and an odd last byte is dropped.
std::string Utf16BytesToUtf8(std::string_view bytes, bool bigEndian) {
  auto unit = [&](size_t k) -> char16_t {
    auto b0 = static_cast<uint8_t>(bytes[2 * k]), b1 = static_cast<uint8_t>(bytes[2 * k + 1]);
    return static_cast<char16_t>(bigEndian ? (b0 << 8 | b1) : (b1 << 8 | b0));
  };
  std::string out;
  DecodeUtf16(bytes.size() / 2, unit, LoneSurrogate::kReplace,
              [&](char32_t cp) { AppendUtf8(out, cp); });
  return out;
}

// How many UTF-16 units the UTF-8 text takes: one per character, two for
// one beyond U+FFFF (a four-byte sequence).
size_t Utf16Units(std::string_view utf8) {
  size_t units = 0;
  for (const char c : utf8) {
    const auto byte = static_cast<uint8_t>(c);
    if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}

// One piece of a version as the comparison reads it: a signed 32-bit whole
// number, "+" or "-" and leading zeros allowed; any other piece counts as 0.
int32_t PieceValue(std::string_view piece) {
  const bool negative = piece.starts_with('-');
  if (negative || piece.starts_with('+')) piece.remove_prefix(1);
  const uint64_t limit = negative ? uint64_t{INT32_MAX} + 1 : uint64_t{INT32_MAX};
  const std::optional<uint64_t> value = ParseDecimal(piece, limit, LeadingZeros::kAllowed);
  if (!value) return 0;
  return static_cast<int32_t>(negative ? -static_cast<int64_t>(*value)
                                       : static_cast<int64_t>(*value));
}

}  // namespace

std::optional<std::vector<int32_t>> LenientVersionNumbers(const std::string& text) {
  std::string trimmed(TrimControls(text));
  std::vector<int32_t> numbers;
  size_t start = 0;
  for (;;) {
    size_t dot = trimmed.find('.', start);
    numbers.push_back(PieceValue(std::string_view(trimmed).substr(start, dot - start)));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  if (numbers.size() != 4) return std::nullopt;
  return numbers;
}

std::optional<std::string> FirstTranslationString(const sys::VersionBlock& block,
                                                  std::string_view name) {
  std::vector<sys::VersionTranslation> translations = block.Translations();
  if (translations.empty()) return std::nullopt;
  char key[32];
  std::snprintf(key, sizeof key, "StringFileInfo\\%04X%04X\\",
                unsigned{translations.front().language}, unsigned{translations.front().codePage});
  return block.QueryString(key + std::string(name));
}

std::optional<std::string> FirstTranslationFileVersion(const sys::VersionBlock& block) {
  return FirstTranslationString(block, "FileVersion");
}

std::string GetFileVersion(sys::FileVersionApi& api, const std::string& path) {
  try {
    std::unique_ptr<sys::VersionBlock> block = api.Read(path);
    if (!block) return {};
    return FirstTranslationFileVersion(*block).value_or(std::string());
  } catch (...) {
    // Whatever went wrong while reading, the answer is "no version".
    return {};
  }
}

std::string ServerVersionUrl() {
  return std::string("http://") + settings::kDistHost + "/pcbang/lz_launcher.ini";
}

std::optional<FirstLine> ParseServerVersion(std::string_view bytes, sys::AnsiCodePage& ansi) {
  // Line 1 is found in the file's own encoding, so that `next` counts the
  // file's bytes. In every ANSI code page CR and LF are single bytes that no
  // double-byte character contains, so the raw bytes split as the text does.
  std::string line;
  size_t next = 0;
  const bool bigEndian = bytes.starts_with("\xFE\xFF");
  if (!bigEndian && !bytes.starts_with("\xFF\xFE")) {
    const size_t mark = bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    LineReader lines(bytes.substr(mark), LineEnds::kCrOrLf);
    const std::optional<std::string_view> first = lines.Next();
    if (!first) return std::nullopt;
    line = mark ? std::string(*first) : ansi.ToUtf8(*first);
    next = mark + lines.Offset();
  } else {
    const std::string text = Utf16BytesToUtf8(bytes.substr(2), bigEndian);
    LineReader lines(text, LineEnds::kCrOrLf);
    const std::optional<std::string_view> first = lines.Next();
    if (!first) return std::nullopt;
    line = *first;
    next = lines.Ended() ? 2 + 2 * Utf16Units(std::string_view(text).substr(0, lines.Offset()))
                         : bytes.size();
  }
  const size_t eq = line.find('=');
  if (eq == std::string::npos) return FirstLine{std::string(), next};
  return FirstLine{std::string(TrimControls(std::string_view(line).substr(eq + 1))), next};
}

ServerVersionFile GetServerVersion(net::HttpClient& http, sys::AnsiCodePage& ansi,
                                   const std::string& url, const VersionLog& log) {
  ServerVersionFile file;
  try {
    file.bytes = http.Get(url).body;
    file.next = file.bytes.size();
    if (std::optional<FirstLine> first = ParseServerVersion(file.bytes, ansi)) {
      file.version = std::move(first->version);
      file.next = first->next;
      Log(log, "(정보)서버 버전:%s", file.version);
    }
  } catch (const std::exception& e) {
    file = ServerVersionFile();
    Log(log, "(오류)서버 버전확인. Exception=%s", std::string(e.what()));
  }
  return file;
}

bool IsLatestVersion(const std::string& local, const std::string& server, const VersionLog& log) {
  auto localNumbers = LenientVersionNumbers(local);
  if (!localNumbers) {
    Log(log, "(오류) 로컬버전 정보가 유효하지 않습니다. Ver=%s", local);
    return true;
  }
  auto serverNumbers = LenientVersionNumbers(server);
  if (!serverNumbers) {
    Log(log, "(오류) 서버버전 정보가 유효하지 않습니다. Ver=%s", server);
    return true;
  }
  for (size_t i = 0; i < 4; ++i) {
    if ((*serverNumbers)[i] > (*localNumbers)[i]) {
      Log(log, "(정보)서버에 최신버전이 있습니다. Local=%s, Server=%s", local, server);
      return false;
    }
    if ((*serverNumbers)[i] < (*localNumbers)[i]) return true;
  }
  return true;
}

}  // namespace lumo

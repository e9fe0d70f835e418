#include "Common/VersionUtils.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "Common/Format.h"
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

// One piece of a version: a signed 32-bit decimal number, else 0.
int32_t PieceValue(std::string_view piece) {
  size_t i = 0;
  bool negative = false;
  if (i < piece.size() && (piece[i] == '+' || piece[i] == '-')) negative = piece[i++] == '-';
  if (i == piece.size()) return 0;
  int64_t value = 0;
  for (; i < piece.size(); ++i) {
    char c = piece[i];
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
    if (value > int64_t{INT32_MAX} + 1) return 0;
  }
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return 0;
  return static_cast<int32_t>(value);
}

}  // namespace

std::optional<std::vector<int32_t>> VersionNumbers(const std::string& text) {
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

std::optional<std::string> ParseServerVersion(std::string_view bytes, sys::AnsiCodePage& ansi) {
  std::string text;
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    text = bytes.substr(3);
  } else if (bytes.starts_with("\xFF\xFE")) {
    text = Utf16BytesToUtf8(bytes.substr(2), false);
  } else if (bytes.starts_with("\xFE\xFF")) {
    text = Utf16BytesToUtf8(bytes.substr(2), true);
  } else {
    text = ansi.ToUtf8(bytes);
  }
  if (text.empty()) return std::nullopt;
  std::string_view first(text);
  first = first.substr(0, first.find_first_of("\r\n"));
  size_t eq = first.find('=');
  if (eq == std::string_view::npos) return std::string();
  return std::string(TrimControls(first.substr(eq + 1)));
}

std::string GetServerVersion(net::HttpClient& http, sys::AnsiCodePage& ansi, const std::string& url,
                             const VersionLog& log, std::string* fileBytes) {
  std::string result;
  if (fileBytes) fileBytes->clear();
  try {
    net::HttpResponse response = http.Get(url);
    if (fileBytes) *fileBytes = response.body;
    if (auto version = ParseServerVersion(response.body, ansi)) {
      result = *version;
      Log(log, "(정보)서버 버전:%s", result);
    }
  } catch (const std::exception& e) {
    result.clear();
    Log(log, "(오류)서버 버전확인. Exception=%s", std::string(e.what()));
  }
  return result;
}

bool IsLatestVersion(const std::string& local, const std::string& server, const VersionLog& log) {
  auto localNumbers = VersionNumbers(local);
  if (!localNumbers) {
    Log(log, "(오류) 로컬버전 정보가 유효하지 않습니다. Ver=%s", local);
    return true;
  }
  auto serverNumbers = VersionNumbers(server);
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

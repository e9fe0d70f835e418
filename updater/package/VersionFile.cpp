#include "updater/package/VersionFile.h"

#include <cstdint>
#include <cstdio>

#include "base/Calendar.h"
#include "base/Decimal.h"
#include "base/Lines.h"
#include "updater/package/DottedVersion.h"
#include "updater/package/Ed25519.h"
#include "updater/package/PackageSignature.h"

namespace lumo::package {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kSigName = "sig=";
// Shared by the reader and the writer, whose error text spells out 64, so change them together.
constexpr size_t kSaltMaxLength = 64;
// Serials are signing times in seconds or a little above: 18 digits are plenty.
constexpr uint64_t kSerialMax = 999'999'999'999'999'999;

// Splits at every single blank and keeps empty fields: "a  b" gives three, and a trailing blank
// adds an empty one. Callers that demand three fields thus refuse stray blanks. The views point
// into `value`.
std::vector<std::string_view> Fields(std::string_view value) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (;;) {
    const size_t blank = value.find(' ', start);
    fields.push_back(value.substr(start, blank - start));
    if (blank == std::string_view::npos) return fields;
    start = blank + 1;
  }
}

[[noreturn]] void Ignore(const std::string& why) { throw Refused(FailureStep::kSignedLines, why); }

// "<version> <size> <sha256>": the value of a package= or delta= line.
std::pair<std::string, PublishedFile> ReadPublishedFile(std::string_view name,
                                                        std::string_view value) {
  const std::vector<std::string_view> f = Fields(value);
  // The field count is tested before f[1] and f[2] are touched; a wrong count becomes nullopt and
  // ends in the one refusal below.
  const std::optional<uint64_t> size =
      f.size() == 3 ? ParseDecimal(f[1], UINT64_MAX) : std::nullopt;
  const std::optional<Sha256Digest> digest = f.size() == 3 ? ParseSha256Hex(f[2]) : std::nullopt;
  if (!size || !digest || !ParseDottedVersion(f[0])) {
    Ignore("the line " + std::string(name) + " is not \"<version> <size> <sha256>\"");
  }
  return {std::string(f[0]), PublishedFile{*size, *digest}};
}

Candidate ReadCandidate(std::string_view value) {
  const std::vector<std::string_view> f = Fields(value);
  const std::optional<uint64_t> percent = f.size() == 3 ? ParseDecimal(f[1], 100) : std::nullopt;
  // `percent` is set only when there are three fields, so testing it first keeps f[2] in range.
  if (!percent || !ParseDottedVersion(f[0]) || f[2].empty() || f[2].size() > kSaltMaxLength) {
    Ignore("the line candidate= is not \"<version> <percent> <salt>\"");
  }
  return Candidate{std::string(f[0]), static_cast<int>(*percent), std::string(f[2])};
}

// The signature of the sig= line, checked over `before` (every byte of the
// file before that line).
void CheckSignature(std::string_view before, std::string_view sigLine,
                    std::string_view publicKeyHex) {
  const auto key = DecodeHexArray<kPublicKeyBytes>(publicKeyHex);
  // The caller has already seen that the line starts with "sig="; substr would throw
  // std::out_of_range on a line shorter than that.
  const auto sig = DecodeHexArray<kSignatureBytes>(sigLine.substr(kSigName.size()));
  if (!key) Ignore("the update public key is not 64 hexadecimal digits");
  if (!sig) Ignore("the sig= line is not 128 hexadecimal digits");
  if (!VerifyEd25519(*key, VersionFileSignedMessage(before), *sig)) {
    Ignore("the signature does not match: the lines were altered or signed with another key");
  }
}

}  // namespace

// Compares text exactly and returns the first match. The pointer refers into `deltas`, so it lasts
// only while that vector is unchanged.
const DeltaOffer* PackageOffer::DeltaFrom(std::string_view from) const {
  for (const DeltaOffer& delta : deltas) {
    if (delta.fromVersion == from) return &delta;
  }
  return nullptr;
}

const PackageOffer* SignedLines::PackageOf(std::string_view version) const {
  for (const PackageOffer& offer : packages) {
    if (offer.version == version) return &offer;
  }
  return nullptr;
}

size_t LinesStart(std::string_view file) {
  LineReader reader(file, LineEnds::kCrOrLf);
  reader.Next();
  return reader.Offset();
}

std::optional<SignedLines> ReadSignedLines(std::string_view file, size_t linesStart,
                                           std::string_view publicKeyHex, int64_t nowUtc,
                                           int64_t notBeforeUtc) {
  if (linesStart >= file.size()) return std::nullopt;
  // Each line with where it begins in the file, the sig= line last.
  std::vector<std::pair<std::string_view, size_t>> read;
  const std::string_view rest = file.substr(linesStart);
  LineReader reader(rest, LineEnds::kCrLf);
  // `at` is where the current line begins within `rest`; it moves to the reader's offset only
  // after the body has used it.
  for (size_t at = 0; const auto line = reader.Next(); at = reader.Offset()) {
    if (!reader.Ended()) {
      // Cut short at the end of the file, or a lone CR or LF inside a line.
      Ignore(at + line->size() == rest.size() ? "the last line is not ended by CR LF"
                                              : "a line is not ended by CR LF");
    }
    read.emplace_back(*line, linesStart + at);
  }
  // Only the last line counts as the signature. A sig= line further up is part of the signed bytes
  // and is skipped below like an unknown name.
  if (!read.back().first.starts_with(kSigName)) {
    Ignore("the lines after the first are not signed (no sig= line at the end)");
  }
  CheckSignature(file.substr(0, read.back().second), read.back().first, publicKeyHex);
  // The signature has done its work; what remains is the text it covers.
  read.pop_back();

  SignedLines lines;
  // A flag is needed because 0, the default of `expires`, is itself a valid time.
  bool expiresSeen = false;
  for (const auto& [line, at] : read) {
    // Splits at the first "=", so a value may contain more of them. Even a line with an unknown
    // name needs one, and an empty line is refused.
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) Ignore("a line has no \"=\"");
    const std::string_view name = line.substr(0, eq), value = line.substr(eq + 1);
    if (name == "expires") {
      const std::optional<int64_t> when = ParseUtcMinutes(value);
      if (!when) Ignore("the line expires= is not \"YYYY-MM-DDTHH:MMZ\"");
      lines.expires = *when;
      expiresSeen = true;
    } else if (name == "package") {
      auto [version, published] = ReadPublishedFile(name, value);
      lines.packages.push_back(PackageOffer{std::move(version), published, {}});
    } else if (name == "delta") {
      auto [from, published] = ReadPublishedFile(name, value);
      // Must come before back(), which is undefined on an empty vector. The delta joins the
      // package read most recently, so line order carries meaning.
      if (lines.packages.empty()) Ignore("a delta= line comes before any package= line");
      lines.packages.back().deltas.push_back(DeltaOffer{std::move(from), published});
    } else if (name == "candidate") {
      // A repeated candidate=, like the other single-valued names, replaces the earlier one;
      // package= and delta= accumulate.
      lines.candidate = ReadCandidate(value);
    } else if (name == "serial") {
      lines.serial = ParseDecimal(value, kSerialMax);
      if (!lines.serial) Ignore("the line serial= is not a decimal number");
    } else if (name == "withdrawn") {
      if (!ParseDottedVersion(value)) Ignore("the line withdrawn= is not a version a.b.c.d");
      lines.withdrawn = std::string(value);
    } else if (name == "report") {
      const std::optional<uint64_t> percent = ParseDecimal(value, 100);
      if (!percent) Ignore("the line report= is not a percentage 0 to 100");
      lines.reportPercent = static_cast<int>(*percent);
    }
    // Any other name is for a later updater.
  }
  if (!expiresSeen) Ignore("the lines carry no expires=");
  // The expiry minute itself is already too late: with 09:00Z, 08:59:59 passes and 09:00:00 does
  // not. The lower limit below does accept an equal time.
  if (nowUtc >= lines.expires) {
    Ignore("the lines expired at " + FormatUtcMinutes(lines.expires) + " (now " +
           FormatUtcMinutes(nowUtc) + ")");
  }
  if (nowUtc < notBeforeUtc) {
    Ignore("the clock (" + FormatUtcMinutes(nowUtc) +
           ") is earlier than the installed launcher's build (" + FormatUtcMinutes(notBeforeUtc) +
           ")");
  }
  return lines;
}

std::string FormatUtcMinutes(int64_t secondsUtc) {
  int64_t days = secondsUtc / 86400, inDay = secondsUtc % 86400;
  // Division truncates toward zero, so times before 1970 need a borrow: -1 gives day 0 and -1
  // second, corrected to day -1 and 86399, which prints 1969-12-31T23:59Z.
  if (inDay < 0) {
    inDay += 86400;
    --days;
  }
  const CivilDate date = CivilFromDays(days);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02dZ", date.year, date.month, date.day,
                static_cast<int>(inDay / 3600), static_cast<int>(inDay / 60 % 60));
  return text;
}

std::optional<int64_t> ParseUtcMinutes(std::string_view text) {
  // YYYY-MM-DDTHH:MMZ
  constexpr std::string_view kShape = "dddd-dd-ddTdd:ddZ";
  if (text.size() != kShape.size()) return std::nullopt;
  for (size_t i = 0; i < kShape.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    // A "d" in the shape demands a digit; every other character must match exactly. The length
    // test above keeps both indexes in range.
    if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return std::nullopt;
  }
  auto number = [&](size_t at, size_t length) {
    // The shape above made these digits.
    return static_cast<int>(
        ParseDecimal(text.substr(at, length), 9999, LeadingZeros::kAllowed).value_or(0));
  };
  const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
  const int hour = number(11, 2), minute = number(14, 2);
  // The upper bound of `day` depends on month and year, so it is left to the round trip through
  // the day count below.
  if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59) return std::nullopt;
  const int64_t days = DaysFromCivil(year, month, day);
  if (CivilFromDays(days) != CivilDate{year, month, day}) return std::nullopt;  // 02-30
  // For example, 1970-01-02T01:30Z gives 86400 + 3600 + 1800 = 91800.
  return days * 86400 + hour * 3600 + minute * 60;
}

std::string FormatSignedLines(const SignedLines& lines) {
  auto check = [](bool ok, const std::string& what) {
    if (!ok) throw std::invalid_argument(what);
  };
  // Returns its argument so that the check can sit inside the concatenations below.
  auto version = [&](const std::string& v) {
    check(ParseDottedVersion(v).has_value(), "\"" + v + "\" is not a version a.b.c.d");
    return v;
  };
  auto published = [](const PublishedFile& file) {
    return " " + std::to_string(file.size) + " " + Sha256Hex(file.sha256);
  };
  // Seconds are lost here: 91859 is written as 01:30Z and reads back as 91800, so only whole
  // minutes survive a round trip.
  std::string out = "expires=" + FormatUtcMinutes(lines.expires) + std::string(kLineEnd);
  if (lines.serial) {
    check(*lines.serial <= kSerialMax, "a serial has at most 18 digits");
    out += "serial=" + std::to_string(*lines.serial) + std::string(kLineEnd);
  }
  for (const PackageOffer& offer : lines.packages) {
    out += "package=" + version(offer.version) + published(offer.file) + std::string(kLineEnd);
    // Deltas directly follow their package, since position is all that ties them together for the
    // reader.
    for (const DeltaOffer& delta : offer.deltas) {
      out += "delta=" + version(delta.fromVersion) + published(delta.file) + std::string(kLineEnd);
    }
  }
  if (const auto& c = lines.candidate) {
    check(c->percent >= 0 && c->percent <= 100, "a candidate's percentage is 0 to 100");
    // A blank would split the salt into a fourth field and a CR LF would end the line early; the
    // reader refuses both an empty and an overlong salt.
    check(!c->salt.empty() && c->salt.size() <= kSaltMaxLength &&
              c->salt.find_first_of(" \t\r\n") == std::string::npos,
          "a candidate's salt is 1 to 64 characters without blanks");
    // Stricter than the reader, which checks only the length. Bytes above 0x7F fail whether char
    // is signed (negative) or unsigned.
    for (char ch : c->salt) check(ch > 0x20 && ch < 0x7F, "a candidate's salt is printable ASCII");
    out += "candidate=" + version(c->version) + " " + std::to_string(c->percent) + " " + c->salt +
           std::string(kLineEnd);
  }
  if (lines.withdrawn) out += "withdrawn=" + version(*lines.withdrawn) + std::string(kLineEnd);
  // Tests presence, not value: a percentage of 0 is still written, as report=0.
  if (const auto& percent = lines.reportPercent) {
    check(*percent >= 0 && *percent <= 100, "a report percentage is 0 to 100");
    out += "report=" + std::to_string(*percent) + std::string(kLineEnd);
  }
  return out;
}

std::string VersionFileSignedMessage(std::string_view before) {
  return std::string(kVersionFileSignaturePrefix) + std::string(before);
}

}  // namespace lumo::package

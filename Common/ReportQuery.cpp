/*
 * Turns a report into the request target of a GET and reads such a target back. The table kRules
 * says which fields each event takes, and Valid applies it in both directions: BuildReportTarget
 * checks before it writes, ParseReportView after it has read the last key. ParseReportTarget is
 * the copying form of ParseReportView. Both tables are used by position, so kRules must keep the
 * order of Event, and kKeys the order in which the writer adds its keys.
 */
#include "Common/ReportQuery.h"

#include <array>
#include <stdexcept>

#include "base/Decimal.h"

namespace lumo::report {
namespace {

// Whether an event takes a version field: kNone refuses a filled one, kRequired an empty one, and
// kOptional accepts either.
enum class Need { kNone, kOptional, kRequired };

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLowerHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f'); }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }

// An empty text passes, so callers that need at least one character test the size themselves.
bool AllOf(std::string_view text, bool (*ok)(char)) {
  for (const char c : text) {
    if (!ok(c)) return false;
  }
  return true;
}

// A decimal number as written: digits, no leading zero but in "0".
std::optional<uint64_t> Decimal(std::string_view text, uint64_t max) {
  // Ten digits are enough for the largest limit used here, UINT32_MAX (4294967295).
  if (text.size() > 10) return std::nullopt;
  return ParseDecimal(text, max);
}

// a.b.c.d: four runs of 1 to 9 digits.
bool IsVersion(std::string_view text) {
  int parts = 0;
  size_t run = 0;
  for (const char c : text) {
    if (c == '.') {
      if (run == 0) return false;
      ++parts;
      run = 0;
    } else if (IsDigit(c) && run < 9) {
      ++run;
    } else {
      return false;
    }
  }
  // `parts` counts dots, so four runs give 3. The last run is tested here because no dot closes
  // it: "1.2.3." ends with run 0 and fails.
  return run > 0 && parts == 3;
}

// The refusing check's name: a lower-case word, digits and hyphens after it.
bool IsToken(std::string_view text) {
  if (text.empty() || text.size() > 24 || !IsLower(text[0])) return false;
  return AllOf(text, [](char c) { return IsLower(c) || IsDigit(c) || c == '-'; });
}

bool IsModule(std::string_view text) {
  return !text.empty() && text.size() <= 64 && AllOf(text, [](char c) {
    return IsDigit(c) || IsLower(c) || (c >= 'A' && c <= 'Z') || c == '.' || c == '_' || c == '-';
  });
}

// Up to 16 lower-case hex digits, which is 64 bits, without leading zeros, so that an offset has
// one spelling: "0" and "1f" pass, "01f" does not.
bool IsOffset(std::string_view text) {
  return !text.empty() && text.size() <= 16 && AllOf(text, IsLowerHex) &&
         (text.size() == 1 || text[0] != '0');
}

bool OneOf(std::string_view text, std::initializer_list<std::string_view> values) {
  for (const auto value : values) {
    if (text == value) return true;
  }
  return false;
}

struct Rule {
  std::string_view name;
  Need from;
  Need to;
  bool (*result)(std::string_view);  // nullptr: the event takes no result
};

// The parser searches the names and casts the row number it finds to Event, so a new event needs
// its row at the same place as its enumerator, and kEventCount raised.
constexpr std::array<Rule, kEventCount> kRules{{
    {"installed", Need::kOptional, Need::kRequired,
     [](std::string_view r) {
       return OneOf(r, {"full", "delta"});
     }},
    {"refused", Need::kOptional, Need::kRequired, IsToken},
    {"rolledback", Need::kOptional, Need::kRequired,
     [](std::string_view r) {
       return OneOf(r, {"notfound", "denied", "inuse", "diskfull", "other"});
     }},
    {"stuck", Need::kOptional, Need::kRequired, nullptr},
    {"recovered", Need::kRequired, Need::kOptional,
     [](std::string_view r) {
       return OneOf(r, {"finished", "rolledback"});
     }},
    {"started", Need::kRequired, Need::kNone, nullptr},
    {"alive", Need::kRequired, Need::kNone,
     [](std::string_view r) {
       return OneOf(r, {"signin", "nosignin"});
     }},
    {"crash", Need::kRequired, Need::kNone,
     [](std::string_view r) { return r.size() == 8 && AllOf(r, IsLowerHex); }},
}};

const Rule& RuleOf(Event event) { return kRules[static_cast<size_t>(event)]; }

bool FieldFits(Need need, std::string_view value) {
  if (value.empty()) return need != Need::kRequired;
  return need != Need::kNone && IsVersion(value);
}

// The view borrows the strings of `r` and must not outlive it.
ReportView ViewOf(const Report& r) {
  return {r.event, r.from, r.to, r.bucket, r.result, r.module, r.offset, r.elapsedMs, r.runId};
}

bool Valid(const ReportView& report) {
  const Rule& rule = RuleOf(report.event);
  if (!FieldFits(rule.from, report.from) || !FieldFits(rule.to, report.to)) return false;
  if (report.bucket && (*report.bucket < 0 || *report.bucket > 99)) return false;
  // Each check in the table refuses an empty text, so an event that has one must carry a result;
  // an event without one must leave it empty.
  if (rule.result ? !rule.result(report.result) : !report.result.empty()) return false;
  if (report.event == Event::kCrash) return IsModule(report.module) && IsOffset(report.offset);
  return report.module.empty() && report.offset.empty();
}

constexpr std::array<std::string_view, 10> kKeys{"v", "e", "from", "to", "b",
                                                 "r", "m", "o",    "ms", "id"};

// The key's place in kKeys, or kKeys.size() for another key. Every line of an access
// log's reports comes through here, so it looks at the length and the letters, not
// at each key in turn.
size_t KeyIndex(std::string_view key) {
  size_t index = kKeys.size();
  switch (key.size()) {
    case 1: {
      // A letter's place in this string is its place in kKeys: "b" is found at 4. The dots fill
      // places 2 and 3, which belong to "from" and "to", and the test below keeps a key of "."
      // from being taken for one of them.
      constexpr std::string_view kOne = "ve..brmo";
      const size_t at = kOne.find(key[0]);
      if (at != std::string_view::npos && key[0] != '.') index = at;
      break;
    }
    case 2:
      index = key == "to" ? 3 : key == "ms" ? 8 : key == "id" ? 9 : index;
      break;
    case 4:
      if (key == "from") index = 2;
      break;
  }
  return index;
}

}  // namespace

std::string_view EventName(Event event) { return RuleOf(event).name; }

// These names must stay among those the "rolledback" rule accepts, or BuildReportTarget throws for
// the report that carries one.
std::string_view RollbackResult(sys::FileErrorKind kind) {
  switch (kind) {
    case sys::FileErrorKind::kNotFound:
      return "notfound";
    case sys::FileErrorKind::kAccessDenied:
      return "denied";
    case sys::FileErrorKind::kInUse:
      return "inuse";
    case sys::FileErrorKind::kDiskFull:
      return "diskfull";
    case sys::FileErrorKind::kOther:
      break;
  }
  return "other";
}

std::string BuildReportTarget(const Report& report) {
  if (!Valid(ViewOf(report))) {
    throw std::invalid_argument("not a report of event " + std::string(EventName(report.event)));
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id(16, '0');
  // Fills from the right: i = 0 puts the lowest four bits into id[15], so run id 0x1f gives
  // fourteen zeros and "1f". The zeros stay because the parser wants exactly 16 digits.
  for (int i = 0; i < 16; ++i) id[15 - i] = kHex[(report.runId >> (4 * i)) & 0xf];
  std::string target(kReportPath);
  target += "?v=" + std::to_string(kFormatVersion);
  target += "&e=";
  target += EventName(report.event);
  auto add = [&](std::string_view key, const std::string& value) {
    if (value.empty()) return;
    target += '&';
    target += key;
    target += '=';
    target += value;
  };
  // The parser refuses keys in another order than this. Bucket 0 is written as b=0, since only an
  // unset bucket gives the empty text that `add` skips.
  add("from", report.from);
  add("to", report.to);
  add("b", report.bucket ? std::to_string(*report.bucket) : "");
  add("r", report.result);
  add("m", report.module);
  add("o", report.offset);
  add("ms", std::to_string(report.elapsedMs));
  add("id", id);
  return target;
}

// Copies each field into a string, so the result stays usable after the buffer behind `target` is
// gone.
std::optional<Report> ParseReportTarget(std::string_view target) {
  const auto view = ParseReportView(target);
  if (!view) return std::nullopt;
  return Report{view->event,
                std::string(view->from),
                std::string(view->to),
                view->bucket,
                std::string(view->result),
                std::string(view->module),
                std::string(view->offset),
                view->elapsedMs,
                view->runId};
}

std::optional<ReportView> ParseReportView(std::string_view target) {
  // The size is tested before the character after the path is read. That character must be '?', so
  // "/pcbang/reports?v=1" is refused.
  if (!target.starts_with(kReportPath) || target.size() <= kReportPath.size() ||
      target[kReportPath.size()] != '?') {
    return std::nullopt;
  }
  std::string_view query = target.substr(kReportPath.size() + 1);
  ReportView report;
  // The defaults in ReportView (kStarted, 0) are also real values, so these flags record whether
  // the four keys that every report needs were present.
  bool haveEvent = false, haveMs = false, haveId = false, haveVersion = false;
  size_t nextKey = 0;
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (amp != std::string_view::npos && query.empty()) return std::nullopt;  // trailing '&'
    const size_t eq = pair.find('=');
    // The writer leaves empty fields out, so an empty value is refused. "&&" fails here too, as
    // the empty pair between has no '='.
    if (eq == std::string_view::npos || eq + 1 == pair.size()) return std::nullopt;
    const std::string_view key = pair.substr(0, eq), value = pair.substr(eq + 1);
    const size_t index = KeyIndex(key);
    // nextKey is the lowest place still allowed. After "to" (3) it is 4, so a second "to" or a
    // late "from" (2) fails, while "ms" (8) may follow directly.
    if (index == kKeys.size() || index < nextKey)
      return std::nullopt;  // unknown, repeated, out of order
    nextKey = index + 1;
    switch (index) {
      case 0:
        // The writer takes this number from kFormatVersion, so the two must change together.
        if (value != "1") return std::nullopt;
        haveVersion = true;
        break;
      case 1: {
        size_t i = 0;
        while (i < kRules.size() && kRules[i].name != value) ++i;
        if (i == kRules.size()) return std::nullopt;
        report.event = static_cast<Event>(i);
        haveEvent = true;
        break;
      }
      case 2:
        report.from = value;
        break;
      case 3:
        report.to = value;
        break;
      case 4: {
        const auto bucket = Decimal(value, 99);
        if (!bucket) return std::nullopt;
        report.bucket = static_cast<int>(*bucket);
        break;
      }
      case 5:
        report.result = value;
        break;
      case 6:
        report.module = value;
        break;
      case 7:
        report.offset = value;
        break;
      case 8: {
        const auto ms = Decimal(value, UINT32_MAX);
        if (!ms) return std::nullopt;
        report.elapsedMs = static_cast<uint32_t>(*ms);
        haveMs = true;
        break;
      }
      default: {
        if (value.size() != 16) return std::nullopt;
        for (const char c : value) {
          if (!IsLowerHex(c)) return std::nullopt;
          // Sixteen digits of four bits fill the 64-bit id exactly. Digits precede letters in
          // ASCII, so c <= '9' tells them apart once IsLowerHex has passed; 'f' gives 15.
          report.runId =
              report.runId << 4 | static_cast<uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
        }
        haveId = true;
        break;
      }
    }
  }
  // Which fields must be present depends on the event, so Valid runs only once every key has been
  // read.
  if (!haveVersion || !haveEvent || !haveMs || !haveId || !Valid(report)) return std::nullopt;
  return report;
}

}  // namespace lumo::report

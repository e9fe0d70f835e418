/*
 * Draws whether a run is reported, sends a report, and carries the draw to the launcher as one
 * line of text. DrawReports makes the draw once, and LauncherReportText and ReadLauncherReportText
 * are exact counterparts that must change together. SendReport blocks until its exchange ends,
 * then drops the answer and any exception.
 */
#include "updater/Reports.h"

#include <cstdio>

#include "updater/Fetch.h"

namespace lumo::updater {

namespace {

constexpr size_t kRunIdDigits = 16;
// An answer is never used: a short page is read whole, a longer one ends the
// exchange.
constexpr size_t kMaxAnswerBytes = 4096;
// The most a report waits, in all.
constexpr uint32_t kReportTimeLimitMs = 5000;

}  // namespace

ReportDraw DrawReports(std::optional<int> percent, bool turnedOff, sys::Machine& machine) {
  ReportDraw draw;
  if (!percent || *percent <= 0 || turnedOff) return draw;
  const std::optional<uint64_t> roll = machine.RandomNumber();
  // The id is drawn whether or not the roll wins, as the launcher's line carries it in both cases.
  // If either number is unavailable, the default draw is returned.
  const std::optional<uint64_t> id = machine.RandomNumber();
  if (!roll || !id) return draw;
  // The remainder runs from 0 to 99: with 5 percent, 0 to 4 win and 5 loses; with 100, each roll
  // wins.
  draw.drawn = static_cast<int>(*roll % 100) < *percent;
  draw.runId = *id;
  return draw;
}

std::string_view RefusedResult(package::FailureStep step) {
  using package::FailureStep;
  switch (step) {
    case FailureStep::kSession:
      return "session";
    case FailureStep::kSizeProbe:
      return "probe";
    case FailureStep::kDownload:
      return "download";
    case FailureStep::kPublishedFile:
      return "digest";
    case FailureStep::kSignedLines:
      return "lines";
    case FailureStep::kSignature:
      return "signature";
    case FailureStep::kArchive:
      return "layout";
    case FailureStep::kLauncherVersion:
      return "launcher";
    case FailureStep::kDelta:
      return "delta";
    case FailureStep::kUnpack:
      return "unpack";
  }
  return "other";
}

void SendReport(net::HttpClient& http, const report::Report& report) noexcept {
  try {
    net::HttpRequest request =
        net::HttpRequest::Of("GET", DistUrl(report::BuildReportTarget(report)));
    request.statusRule = net::StatusRule::kAnyStatus;
    request.maxBodyBytes = kMaxAnswerBytes;
    request.timeLimitMs = kReportTimeLimitMs;
    http.Send(request);
  } catch (...) {
    // A report is worth less than anything the run does: it is dropped.
  }
}

std::string LauncherReportText(const ReportDraw& draw) {
  char id[kRunIdDigits + 1];
  // Padded with zeros to the fixed width the reader demands: 255 becomes "00000000000000ff". The
  // buffer has one more byte for the terminator.
  std::snprintf(id, sizeof id, "%016llx", static_cast<unsigned long long>(draw.runId));
  return std::string(draw.drawn ? "1 " : "0 ") + id + "\r\n";
}

std::optional<ReportDraw> ReadLauncherReportText(std::string_view text) {
  // Twenty characters in all: flag, blank, sixteen digits, CR LF. The size is tested first, so the
  // indexing and the substr at 18 stay within the text.
  if (text.size() != 2 + kRunIdDigits + 2 || text[1] != ' ' || text.substr(18) != "\r\n") {
    return std::nullopt;
  }
  if (text[0] != '0' && text[0] != '1') return std::nullopt;
  ReportDraw draw;
  draw.drawn = text[0] == '1';
  for (char c : text.substr(2, kRunIdDigits)) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      // Lower case only, as "%016llx" writes it; "A" to "F" are refused.
      digit = c - 'a' + 10;
    } else {
      return std::nullopt;
    }
    // Each digit moves the earlier ones up four bits: "1" then "f" gives 1, then 31. Sixteen
    // digits fill the 64 bits exactly, so none is shifted out.
    draw.runId = draw.runId << 4 | static_cast<uint64_t>(digit);
  }
  return draw;
}

}  // namespace lumo::updater

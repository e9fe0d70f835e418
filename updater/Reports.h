// The updater's side of the reports to the distribution host
// (Common/ReportQuery.h): the one draw of a run that decides whether it
// reports, the check names a refusal is reported by, the one request a report
// is, and the small file that tells the launcher started by this run whether
// the run was drawn and its run id, so that the launcher's report pairs with
// the updater's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Common/ReportQuery.h"
#include "net/HttpClient.h"
#include "sys/Machine.h"
#include "updater/package/Failure.h"

namespace lumo::updater {

// The file for the launcher, beside the programs; the uninstaller removes it.
inline constexpr char kLauncherReportFile[] = "LUMOReport.dat";

struct ReportDraw {
  bool drawn = false;
  uint64_t runId = 0;
  bool operator==(const ReportDraw&) const = default;
};

// The run's draw: with `percent` (the signed lines' report=, nullopt when
// they carry none or are not used) out of 100, unless the café turned reports
// off. A random source that cannot be read draws nothing. The run id is a
// second, independent number.
ReportDraw DrawReports(std::optional<int> percent, bool turnedOff, sys::Machine& machine);

// The word a refusal at `step` is reported by.
std::string_view RefusedResult(package::FailureStep step);

// Sends `report` to the distribution host (never through a café's cache):
// one GET, any answer read and ignored, at most 5 s in all, never retried. Raises nothing: a
// report that cannot be built or sent is dropped.
void SendReport(net::HttpClient& http, const report::Report& report) noexcept;

// The launcher's file: "1 <run id>\r\n" for a drawn run, "0 <run id>\r\n"
// otherwise, the id as 16 lower-case hex digits. The updater writes it only
// for a drawn run and removes it otherwise.
std::string LauncherReportText(const ReportDraw& draw);
// The file as LauncherReportText writes it; nullopt for anything else.
std::optional<ReportDraw> ReadLauncherReportText(std::string_view text);

}  // namespace lumo::updater

// The report both programs send to the distribution host after an update or a
// start: one GET of kReportPath with a short query, which the host's own access
// log keeps (there is no collector of ours). The publisher's tool reads it back
// from that log (`lumo-pack health`).
//
// The query, keys always in this order, each present only where the event
// takes it:
//
//   /pcbang/report?v=1&e=EVENT&from=A.B.C.D&to=A.B.C.D&b=BUCKET&r=RESULT
//                 &m=MODULE&o=OFFSET&ms=ELAPSED&id=RUNID
//
//   v     format version, 1
//   e     the event (below)
//   from  the launcher version installed when the report is made; for an
//         update's outcome, the version before it (absent when no launcher
//         was installed)
//   to    the version an update aimed at
//   b     the PC's rollout bucket, 0 to 99, only when the version file named
//         a candidate
//   r     the result kind (below)
//   m, o  crash only: the module the fault was in (a file name) and the
//         offset in it, lower-case hex
//   ms    elapsed milliseconds: the update's duration for an outcome, the
//         time since the updater started for `started`, the launcher's run
//         time for `alive` and `crash`
//   id    the run id: 16 lower-case hex digits drawn at random once per logon
//         by the updater and handed to the launcher, so that the updater's
//         and the launcher's reports of one logon pair up
//
//   event       from      to        r
//   installed   optional  required  full | delta
//   refused     optional  required  the check that refused it (a token)
//   rolledback  optional  required  the file error's kind: notfound, denied,
//                                   inuse, diskfull, other
//   stuck       optional  required  none (the running launcher would not end)
//   recovered   required  optional  finished | rolledback (a cut-off install
//                                   the updater finished or undid at start)
//   started     required  none      none (the updater started the launcher)
//   alive       required  none      signin | nosignin (the launcher ran 60 s,
//                                   or until a logoff, and its zone sign-in)
//   crash       required  none      the exception code, 8 lower-case hex
//
// Every value is ASCII from a small alphabet, so nothing is percent-encoded
// and the query reads back byte for byte. There is no field for anything that
// names a PC, a user or a café (no MAC, no computer or user name, no café id):
// the host sees the café's address in its log, and that is all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sys/Env.h"

namespace lumo::report {

inline constexpr std::string_view kReportPath = "/pcbang/report";
inline constexpr int kFormatVersion = 1;

enum class Event {
  kInstalled,
  kRefused,
  kRolledBack,
  kStuck,
  kRecovered,
  kStarted,
  kAlive,
  kCrash,
};
inline constexpr int kEventCount = 8;

// The event's name in the query ("installed", "rolledback", ...).
std::string_view EventName(Event event);

// One report. Empty strings are absent fields.
struct Report {
  Event event = Event::kStarted;
  std::string from;
  std::string to;
  std::optional<int> bucket;
  std::string result;
  std::string module;
  std::string offset;
  uint32_t elapsedMs = 0;
  uint64_t runId = 0;

  bool operator==(const Report&) const = default;
};

// The same fields as views into a request target, as a log reader takes them
// without copying.
struct ReportView {
  Event event = Event::kStarted;
  std::string_view from, to;
  std::optional<int> bucket;
  std::string_view result, module, offset;
  uint32_t elapsedMs = 0;
  uint64_t runId = 0;
};

// The result kind of a rolled-back install for the file error that ended it.
std::string_view RollbackResult(sys::FileErrorKind kind);

// The path and query of `report` ("/pcbang/report?v=1&e=..."). Throws
// std::invalid_argument when the report breaks the table above (a missing or
// extra field, a value outside its alphabet), so that nothing else is sent.
std::string BuildReportTarget(const Report& report);

// The report in a request target, as BuildReportTarget writes it: the path,
// then every key in order, each value in its alphabet, and no other key.
// nullopt for anything else (another path, an unknown or repeated key, a
// field the event does not take or lacks).
std::optional<Report> ParseReportTarget(std::string_view target);
// The same reading, its fields views into `target`.
std::optional<ReportView> ParseReportView(std::string_view target);

}  // namespace lumo::report

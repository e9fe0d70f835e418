// `lumo-pack health`: the outcome of each published version, read from the
// distribution host's access log, where the programs' reports
// (Common/ReportQuery.h) land as ordinary GET lines; and the guard that tells a
// failing candidate from a sound one for the rollout guard on the host
// (deploy/rollout-guard/).
//
// The log is read as a stream, line by line, in one pass: memory grows with the
// number of source addresses and versions, never with the number of lines.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Common/ReportQuery.h"

namespace lumo::pack::health {

// One access-log line in the common or the combined format:
//   ADDRESS IDENT USER [10/Oct/2026:13:55:36 +0900] "GET /target HTTP/1.1" 200 123 ...
// (the combined format's referrer and user agent after the size are not read).
struct AccessLine {
  std::string_view address;
  int64_t time = 0;  // seconds since 1970, UTC
  std::string_view method;
  std::string_view target;
};
std::optional<AccessLine> ParseAccessLine(std::string_view line);

// Calls `line` with each line of the file at `path` (plain, or gzip by its
// first two bytes; concatenated gzip members too), without its CR LF or LF.
// A line longer than 64 KiB is passed as one empty line. Throws
// std::runtime_error when the file cannot be opened or read.
void ReadLogLines(const std::string& path, const std::function<void(std::string_view)>& line);

struct Settings {
  int64_t since = INT64_MIN;  // reports before this time are not counted
  // A `started` report less than `settleSeconds` before `now` is still in
  // flight: its launcher has not had the 60 s after which it says it is alive,
  // so it is neither a crash-free start nor a failed one yet.
  int64_t now = INT64_MAX;
  int64_t settleSeconds = 180;
  // Each source address counts for at most this many reports of each event a
  // day (UTC): a café's PCs share its one address, and a forger's one address
  // moves no rate by more than this.
  uint32_t maxPerAddressDay = 200;
};

// A set of source addresses, by the table's numbers for them.
class AddressSet {
 public:
  void Add(uint32_t id);
  size_t size() const { return count_; }

 private:
  std::vector<uint64_t> bits_;
  size_t count_ = 0;
};

// What the reports say about one version.
struct VersionHealth {
  std::string version;
  uint64_t installedFull = 0, installedDelta = 0;
  std::map<std::string, uint64_t> refused;     // by the check that refused
  std::map<std::string, uint64_t> rolledBack;  // by the file error's kind
  uint64_t stuck = 0;                          // the running launcher would not end
  uint64_t recoveredFinished = 0, recoveredRolledBack = 0;
  uint64_t started = 0;          // settled starts
  uint64_t startedInFlight = 0;  // starts too recent to judge
  uint64_t alive = 0, aliveSignedIn = 0;
  uint64_t crashes = 0;
  std::map<std::string, uint64_t> crashSignatures;  // "code module+offset"
  AddressSet runAddresses, startAddresses;

  uint64_t Refused() const;
  uint64_t RolledBack() const;
  // A run is one updater run about this version: it started it, or it failed
  // to install it.
  uint64_t Runs() const { return started + Refused() + RolledBack() + stuck; }
  // Starts that stayed alive (an alive report beyond the starts is not counted).
  uint64_t CrashFreeStarts() const { return alive < started ? alive : started; }
  // Refusals, rollbacks, launchers that would not end, starts that did not stay alive.
  uint64_t Failures() const { return Runs() - CrashFreeStarts(); }
};

class HealthTable {
 public:
  explicit HealthTable(Settings settings) : settings_(settings) {}
  // It keeps pointers into its own maps.
  HealthTable(const HealthTable&) = delete;
  HealthTable& operator=(const HealthTable&) = delete;

  // One line of an access log: a report is counted, any other line only tallied.
  void AddLine(std::string_view line);

  const std::map<std::string, VersionHealth>& Versions() const { return versions_; }
  const VersionHealth* Find(std::string_view version) const;

  uint64_t lines = 0;           // every line read
  uint64_t unreadable = 0;      // not in the common or the combined format
  uint64_t reports = 0;         // report requests in the format, counted
  uint64_t malformed = 0;       // requests of the report path that are not a report
  uint64_t overAddressCap = 0;  // reports past an address's daily share
  uint64_t beforeSince = 0;     // reports before --since

 private:
  static constexpr size_t kMaxVersions = 10000;
  static constexpr size_t kMaxKinds =
      64;  // distinct refusal kinds or crash signatures a version keeps

  uint32_t AddressId(std::string_view address);
  bool WithinAddressShare(uint32_t address, int64_t time, report::Event event);
  void Count(const report::ReportView& report, uint32_t address, int64_t time);

  Settings settings_;
  std::map<std::string, VersionHealth> versions_;
  // Each source address by a number, with its reports of each event on its latest day (UTC);
  // its other days' counts by the address's number and the day.
  using DayCounts = std::array<uint32_t, report::kEventCount>;
  struct AddressEntry {
    std::string address;
    int64_t day = INT64_MIN;
    DayCounts counts{};
  };
  std::vector<AddressEntry> addresses_;
  std::vector<uint32_t> slots_;
  std::unordered_map<uint64_t, DayCounts> otherDays_;
  VersionHealth* lastVersion_ = nullptr;
};

// An interval on a proportion.
struct Interval {
  double low = 0, high = 1;
};
// The Wilson score interval of `successes` out of `trials` with the normal
// quantile `z` (1.96 for a two-sided 95 %); [0, 1] when trials is 0.
Interval Wilson(uint64_t successes, uint64_t trials, double z);
// The standard normal quantile: NormalQuantile(0.975) is 1.95996...
double NormalQuantile(double p);

struct GuardSettings {
  std::string candidate;
  double maxFailure = 0.05;   // P, a fraction
  uint64_t minRuns = 100;     // N
  uint64_t minAddresses = 5;  // K
  // The guard looks many times a day at a growing count, and every look is a
  // chance of a false alarm. Each look tests at alpha / looksPerDay (a
  // Bonferroni bound over a day's looks), so that a sound candidate is
  // withdrawn with probability at most alpha in a day of looks.
  double alpha = 0.05;
  uint32_t looksPerDay = 288;  // one look every 5 minutes
};

enum GuardExit { kGuardWithin = 0, kGuardAbove = 3, kGuardTooFew = 4 };

struct GuardVerdict {
  GuardExit exit = kGuardTooFew;
  uint64_t runs = 0, failures = 0, addresses = 0;
  double lowerBound = 0;  // one-sided Wilson lower bound at level z
  double z = 0;
  std::string text;  // one line saying why
};
GuardVerdict Guard(const HealthTable& table, const GuardSettings& settings);

// Turns a crash signature's module offset into "function at file:line" using
// the debug copy of the module kept by the release (DIR/VERSION/MODULE, or
// DIR/MODULE), through the MinGW addr2line for the module's machine. Empty when
// there is no debug copy or no line for it.
std::string Symbolize(const std::string& debugDir, const std::string& version,
                      const std::string& module, uint64_t offset);

// `lumo-pack health ...` with its arguments (after "health"); returns the exit
// status. The tables go to `out`, errors to `err`.
int RunHealthCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace lumo::pack::health

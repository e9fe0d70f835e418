/*
 * Turns a live version file into its successor. ReadLiveFile checks and parses the published
 * bytes, Steer applies one operation to a copy of the lines, and SignVersionFiles gives the result
 * a serial, settles its withdrawn version and signs it with its held files. Steer leaves the
 * serial empty, so its result has to pass through SignVersionFiles. The Describe functions only
 * put the same lines into words for the publisher.
 */
#include "tools/pack/Steering.h"

#include <algorithm>

#include "updater/package/DottedVersion.h"

namespace lumo::pack {

namespace {

using package::ParseDottedVersion;
using package::SignedLines;

bool Above(const std::string& a, const std::string& b) {
  return *ParseDottedVersion(a) > *ParseDottedVersion(b);
}

std::string Sign(const std::string& line1, const SignedLines& lines, const Seed& seed) {
  return SignedVersionFileText(line1, lines, seed);
}

// "0-9 (10 %)"
std::string Range(int from, int to) {
  // Both ends are included, hence the + 1. There are 100 buckets, so each one stands for one
  // percent.
  return "buckets " + std::to_string(from) + "-" + std::to_string(to) + " (" +
         std::to_string(to - from + 1) + " %)";
}

// How a PC sent to `version` gets it.
std::string HowInstalled(const std::string& version, const SignedLines* lines) {
  const package::PackageOffer* offer = lines ? lines->PackageOf(version) : nullptr;
  if (!offer) return "the fixed address's package";
  std::string how = "its versioned package";
  if (!offer->deltas.empty()) {
    how += ", or a delta from";
    for (const auto& delta : offer->deltas) how += " " + delta.fromVersion;
  }
  return how;
}

}  // namespace

LiveFile ReadLiveFile(std::string_view bytes, std::string_view publicKeyHex) {
  std::string_view first = bytes.substr(0, bytes.find_first_of("\r\n"));
  if (first.starts_with("\xEF\xBB\xBF")) first.remove_prefix(3);
  constexpr std::string_view kName = "version=";
  if (!first.starts_with(kName) || !ParseDottedVersion(first.substr(kName.size()))) {
    throw PackError("the live version file's line 1 is not version=a.b.c.d");
  }
  LiveFile live{std::string(first.substr(kName.size())), std::nullopt};
  try {
    // The expiry is not checked here (time 0): a file that ran out is restated all the same.
    live.lines = package::ReadSignedLines(bytes, package::LinesStart(bytes), publicKeyHex, 0, 0);
  } catch (const package::Failure& e) {
    throw PackError(std::string("the live version file's signed lines are refused: ") + e.what());
  }
  return live;
}

// The step over the held files matters when the clock has not passed them. With a live serial of
// 1000 the held files have 1001 and 1002, so at time 900 the result is 1003, and at time 5000 it
// is 5000. A time before 1970 counts as 0.
uint64_t NextSerial(const LiveFile* live, int64_t nowUtc) {
  const uint64_t now = nowUtc > 0 ? static_cast<uint64_t>(nowUtc) : 0;
  if (!live || !live->lines || !live->lines->serial) return now;
  return std::max(now, *live->lines->serial + kWithdrawalSerialStep + 1);
}

VersionFiles SignVersionFiles(const std::string& line1, SignedLines lines, const LiveFile* live,
                              int64_t nowUtc, const Seed& seed) {
  if (!ParseDottedVersion(line1))
    throw PackError("line 1's version \"" + line1 + "\" is not a.b.c.d");
  const uint64_t serial = NextSerial(live, nowUtc);
  lines.serial = serial;
  // A withdrawn version already set in the new lines wins over the live file's. Carrying comes
  // before the two checks below, so that they also see a version withdrawn by an earlier file.
  if (!lines.withdrawn && live && live->lines && live->lines->withdrawn) {
    lines.withdrawn = live->lines->withdrawn;
  }
  if (lines.withdrawn && Above(line1, *lines.withdrawn)) lines.withdrawn.reset();
  if (const auto& withdrawn = lines.withdrawn) {
    if (line1 == *withdrawn) {
      throw PackError("version " + *withdrawn + " was withdrawn: it is never published again");
    }
    // A withdrawn candidate at 0 % passes, because that is the state a withdrawal file describes;
    // such a file can therefore still be renewed.
    if (lines.candidate && lines.candidate->version == *withdrawn && lines.candidate->percent > 0) {
      throw PackError("version " + *withdrawn +
                      " was withdrawn: it is never published again as a candidate");
    }
  }
  VersionFiles files{Sign(line1, lines, seed), std::nullopt, std::nullopt};
  if (lines.candidate) {
    SignedLines pause = lines;
    pause.candidate->percent = 0;
    pause.serial = serial + kPauseSerialStep;
    files.pauseFile = Sign(line1, pause, seed);
    SignedLines withdrawal = pause;
    withdrawal.serial = serial + kWithdrawalSerialStep;
    withdrawal.withdrawn = lines.candidate->version;
    files.withdrawalFile = Sign(line1, withdrawal, seed);
  }
  return files;
}

// A candidate paused at 0 % still counts, so a delta to it can be added during the pause.
std::string TopVersion(const LiveFile& live) {
  if (live.lines && live.lines->candidate) return live.lines->candidate->version;
  return live.line1;
}

std::pair<std::string, SignedLines> Steer(const LiveFile& live, const SteerRequest& request,
                                          int64_t expires) {
  using Action = SteerRequest::Action;
  if (!live.lines) {
    throw PackError(
        "the live version file has line 1 only: there is nothing to steer; "
        "make a release (scripts/release.sh)");
  }
  std::string line1 = live.line1;
  SignedLines lines = *live.lines;
  lines.expires = expires;
  // The old serial must not be reused; SignVersionFiles works out the new one from the live file.
  lines.serial.reset();
  const bool candidate = lines.candidate.has_value();
  switch (request.action) {
    case Action::kRenew:
      break;
    case Action::kPercent:
    case Action::kPause:
      if (!candidate) throw PackError("the live version file names no candidate to widen or pause");
      if (request.action == Action::kPercent && (request.percent < 1 || request.percent > 100)) {
        throw PackError("a candidate's share is 1 to 100 % (0 is a pause)");
      }
      lines.candidate->percent = request.action == Action::kPause ? 0 : request.percent;
      break;
    case Action::kFinish: {
      if (!candidate) throw PackError("the live version file names no candidate to finish");
      line1 = lines.candidate->version;
      const package::PackageOffer* offer = lines.PackageOf(line1);
      if (!offer) throw PackError("the live version file has no package line for " + line1);
      // The offer points into this same list; the braces copy it before the list is replaced, and
      // the pointer must not be used afterwards. Other versions' packages are dropped, while the
      // offer keeps its deltas.
      lines.packages = {*offer};
      lines.candidate.reset();
      break;
    }
    case Action::kAddDelta: {
      const std::string to = TopVersion(live);
      const auto offer = std::find_if(lines.packages.begin(), lines.packages.end(),
                                      [&](const auto& p) { return p.version == to; });
      if (offer == lines.packages.end()) {
        throw PackError("the live version file has no package line for " + to);
      }
      const std::string& from = request.delta.fromVersion;
      // The parse check has to come first, because Above dereferences its result. An equal version
      // is refused too.
      if (!ParseDottedVersion(from) || !Above(to, from)) {
        throw PackError("a delta to " + to + " comes from a lower version, not " + from);
      }
      if (offer->DeltaFrom(from)) {
        throw PackError("the delta from " + from + " to " + to +
                        " is offered already: a published file is never replaced");
      }
      offer->deltas.push_back(request.delta);
      break;
    }
  }
  return {line1, lines};
}

std::string DescribeBuckets(const std::string& line1, const SignedLines* lines) {
  const package::Candidate* c = lines && lines->candidate ? &*lines->candidate : nullptr;
  std::string out;
  const std::string stable =
      "stay on or install the stable " + line1 + " (" + HowInstalled(line1, lines) + ")";
  if (!c) {
    out = Range(0, 99) + ": " + stable + "\n";
  } else if (!Above(c->version, line1) || !lines->PackageOf(c->version)) {
    out = Range(0, 99) + ": " + stable + "; the candidate " + c->version +
          " is ignored (not above line 1, or without its package line)\n";
  } else {
    const std::string keeps = "; a PC already on " + c->version + " keeps it";
    if (c->percent > 0) {
      out += Range(0, c->percent - 1) + ": install the candidate " + c->version + " (" +
             HowInstalled(c->version, lines) + ")\n";
    }
    if (c->percent < 100) {
      out += Range(c->percent, 99) + ": " + stable + keeps +
             (c->percent == 0 ? " (the rollout is paused)" : "") + "\n";
    }
  }
  if (lines && lines->withdrawn) {
    out += "withdrawn " + *lines->withdrawn + ": never published again\n";
  }
  return out;
}

std::string DescribeExpiry(int64_t expires, int64_t nowUtc) {
  const std::string when = package::FormatUtcMinutes(expires);
  // The expiry second itself already counts as expired.
  if (nowUtc >= expires) {
    return "expired at " + when +
           ": updaters ignore the signed lines; renew it now (lumo-pack steer ... renew)";
  }
  // Whole days, rounded down: 604799 seconds left give 6 days and the warning, 604800 give 7 and
  // none.
  const int64_t days = (expires - nowUtc) / 86400;
  std::string out = "expires " + when + ", " + std::to_string(days) + " days left";
  if (days < 7) {
    out += "\nwarning: fewer than 7 days left: renew it (lumo-pack steer ... renew) before " + when;
  }
  return out;
}

}  // namespace lumo::pack

// The publisher's side of a rollout after its release: the live version file
// restated with new lines (renewed, widened, narrowed, paused, finished, with a
// delta added), without a build and without touching a published package.
//
// Every file written here carries a serial above the live file's, so that an
// updater that has seen the newer file takes no earlier one replayed
// (updater/package/SerialStore.h). Beside each file naming a candidate two are
// signed in advance and kept off the distribution host until they are needed:
// the pause file (the candidate at 0 %) and the withdrawal file (the candidate
// at 0 % and withdrawn=). Anyone who may upload to the host can then stop a
// rollout without the key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tools/pack/PackTool.h"
#include "updater/package/VersionFile.h"

namespace lumo::pack {

// A version file as published: line 1's version and its signed lines, the
// signature checked (a file whose lines were altered or signed with another
// key is refused) but not the expiry, so that a file that has run out can
// still be renewed. Throws PackError.
struct LiveFile {
  std::string line1;
  std::optional<package::SignedLines> lines;  // nullopt: line 1 only
};
LiveFile ReadLiveFile(std::string_view bytes, std::string_view publicKeyHex);

// The serials of the held files above the file they are made with.
inline constexpr uint64_t kPauseSerialStep = 1;
inline constexpr uint64_t kWithdrawalSerialStep = 2;

// The serial of a file replacing `live`: the signing time in seconds, or,
// when that is not above them, one above the live file's held files.
uint64_t NextSerial(const LiveFile* live, int64_t nowUtc);

// The signed files of one run.
struct VersionFiles {
  std::string versionFile;
  std::optional<std::string> pauseFile;       // when a candidate is named
  std::optional<std::string> withdrawalFile;  // when a candidate is named
};

// Signs `line1` and `lines` as the file that replaces `live` (nullptr: no
// live file to follow): the serial from NextSerial, withdrawn= carried from
// `live` while line 1 is not above it, and the held files. Throws PackError
// when the file would publish a withdrawn version again (as line 1, or as a
// candidate above 0 %).
VersionFiles SignVersionFiles(const std::string& line1, package::SignedLines lines,
                              const LiveFile* live, int64_t nowUtc, const Seed& seed);

// One steering operation on the live file's lines.
struct SteerRequest {
  enum class Action { kRenew, kPercent, kPause, kFinish, kAddDelta };
  Action action = Action::kRenew;
  int percent = 0;            // kPercent: 1 to 100
  package::DeltaOffer delta;  // kAddDelta: to the version PCs are sent to
};

// Line 1 and the signed lines after the operation, expiring at `expires`
// (serial and withdrawn= are SignVersionFiles' part). Throws PackError when
// the operation does not apply: a percentage or a finish without a
// candidate, a delta already offered.
std::pair<std::string, package::SignedLines> Steer(const LiveFile& live,
                                                   const SteerRequest& request, int64_t expires);

// The version a finished or unfinished rollout sends most PCs to: the
// candidate when one is named, else line 1.
std::string TopVersion(const LiveFile& live);

// What a PC in each range of buckets does under the file: one line each.
std::string DescribeBuckets(const std::string& line1, const package::SignedLines* lines);

// "expires 2027-01-16T09:00Z, 29 days left", with a warning under 7 days.
std::string DescribeExpiry(int64_t expires, int64_t nowUtc);

}  // namespace lumo::pack

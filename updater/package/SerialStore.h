// The highest serial of the version file's signed lines this PC has accepted.
//
// Each file the publisher's tools write carries a serial above the one it
// replaces (VersionFile.h). An earlier file replayed on the distribution host
// (the rollout at 50 % after the publisher paused it at 0 %) is still signed
// and still within its expires=, so the signature alone cannot tell it from
// the live one; its lower serial can. The updater keeps the highest serial it
// accepted in the install folder ("LUMOSerial.dat", one decimal line), written
// as the install record is (a temporary name, flushed, moved to its name in
// one step), and takes no signed lines below it.
//
// A PC whose folder is reset at every boot, or that gets a new image, starts
// again from nothing and accepts any valid file: there only expires= limits a
// replay.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "updater/package/OutputFolder.h"
#include "updater/package/VersionFile.h"

namespace lumo::package {

// The file's name in the install folder; no package entry may take it.
inline constexpr std::string_view kSerialStoreName = "LUMOSerial.dat";

// The stored serial; nullopt when there is none or its text is damaged (it
// counts as none, as on a PC whose state was lost). Throws Failure (refused,
// signed lines) when the file is there but cannot be read now.
std::optional<uint64_t> ReadStoredSerial(OutputFolder& folder);

// Writes `serial` under the file's name, whole and flushed. Throws
// sys::FileError.
void StoreSerial(OutputFolder& folder, uint64_t serial);

// The rule: lines whose serial is at or above `stored` are taken, and so are
// lines without a serial while nothing is stored. Throws Failure (refused, signed lines)
// (the reason for the log line) otherwise.
void CheckSerial(const SignedLines& lines, std::optional<uint64_t> stored);

// CheckSerial against the folder's stored serial, then stores the lines'
// serial when it is higher. A store that fails is not a reason to refuse the
// lines: the PC is then as one whose state was lost.
void AcceptSerial(OutputFolder& folder, const SignedLines& lines);

}  // namespace lumo::package

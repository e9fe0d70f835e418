// One updater per install folder.
//
// Two updaters over one folder would undo each other: the recovery at one's
// start rolls back what the other is moving. So each run holds a named mutex
// for its whole life, its name derived from the install folder and in the
// global namespace, so that two users sharing a folder (an install into
// D:\Games) meet the same one. The system releases it when the process ends,
// however it ends; a holder that ended without releasing it left the mutex
// free. The setup waits for the same mutex before it ends an updater.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sys/Env.h"

namespace lumo::updater {

// How long a start made by a hand-over waits for the old updater to end.
inline constexpr uint32_t kHandOverWaitMs = 60000;

// The mutex name for the install folder `folder` (with or without its
// trailing backslash, letter case ignored).
std::string FolderMutexName(const std::string& folder);

// Holds the folder's mutex, waiting up to `waitMs` for another updater to end;
// null when another one still runs.
std::unique_ptr<sys::NamedMutex> HoldFolder(sys::Mutexes& mutexes, const std::string& folder,
                                            uint32_t waitMs);

}  // namespace lumo::updater

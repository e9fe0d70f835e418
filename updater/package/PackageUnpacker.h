// Installing a verified update package, or the files a delta made in memory,
// over the install folder, all or nothing, in a way that a cut-off can always
// be finished or undone (InstallRecord.h). Both go through the same install;
// only where a file's bytes come from differs.
//
// First the install is recorded: the folders it will make and every file in
// the order it will move in; the file `UnpackOptions::ownProgram` (the
// running updater's own program) is not moved but staged for a hand-over
// (updater/Handover.h), its SHA-256 in the record. Then the folders are made and every file is
// staged into "<name>.lumotmp" beside its target and flushed to the disk: a
// package entry inflated once, straight into it, its size and CRC-32 checked
// as it goes (an entry whose data does not match fails the staging like a
// full disk does), a file in memory written as it is. Only when every file is
// staged are the files moved over their targets, each old file being moved
// aside to "<name>.lumoold" first; a file another process holds is waited for
// (InstallHooks). Once the last file is in, the record is retired by one
// rename (the commit point), and only then are the old files removed. When
// anything fails, what was moved is put back, and the temporaries, the
// folders made for this package and the record are removed: the install
// folder is as it was before, and a mixed install of old and new files never
// stays behind.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "updater/package/Failure.h"
#include "updater/package/InstallRecord.h"
#include "updater/package/OutputFolder.h"
#include "updater/package/PackageVerifier.h"

namespace lumo::package {

struct UnpackOptions {
  InstallHooks hooks;
  // The package path of the running updater's own program (case ignored):
  // when the package changes it, it is staged and recorded for a hand-over,
  // never moved, so that its name always holds a whole program.
  std::string ownProgram;
};

// Writes every entry of `package` into `folder`. Returns the number of files
// written. Throws Failure (unpack step: a file error,
// or refused for damaged data or a path no package could hold; the message
// names the entry and the reason, for "(오류)압축해제. Exception=%s"), the folder then being as it
// was.
size_t Unpack(const VerifiedPackage& package, OutputFolder& folder,
              const UnpackOptions& options = {});

// A file to install from memory: a delta's result (Delta.h).
struct InstallFile {
  std::string path;  // relative, '/' separators
  std::string contents;
};

// Writes `files` into `folder`, making the folders their paths need. The
// paths must pass the checks of a package's entry names (CheckInstallPaths)
// as written; a list that does not is refused before anything is written.
// Returns the number of files written. Throws Failure (unpack step: a file error,
// or refused for damaged data or a path no package could hold; the message
// names the entry and the reason, for "(오류)압축해제. Exception=%s"), the folder then
// being as it was.
size_t Unpack(const std::vector<InstallFile>& files, OutputFolder& folder,
              const UnpackOptions& options = {});

}  // namespace lumo::package

// Unpacking a verified update package over the install folder, all or
// nothing.
//
// First every entry is staged: folder entries and the parents of files are
// created, and each file is inflated once, straight into "<name>.lumotmp"
// beside its target, its size and CRC-32 checked as it goes, and flushed to
// the disk; an entry whose data does not match its recorded size or CRC-32
// fails the staging like a full disk does. Only when every entry
// is staged are the files moved over their targets, each old file being
// moved aside to "<name>.lumoold" first; the old files are removed only once
// the last move has succeeded. When anything fails, what was moved is put
// back, and the temporaries, the old files' copies and the folders made for
// this package are removed: the install folder is as it was before, and a
// mixed install of old and new files never stays behind.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "updater/package/PackageVerifier.h"
#include "zip/OutputFolder.h"

namespace lumo::package {

// The package could not be unpacked and the folder is as it was; the message
// names the entry and the system's reason (or how its data is damaged), for
// the log line
// "(오류)압축해제. Exception=%s".
class UnpackError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes every entry of `package` into `folder`. Returns the number of files
// written. Throws UnpackError, the folder then being as it was.
size_t Unpack(const VerifiedPackage& package, zip::OutputFolder& folder);

}  // namespace lumo::package

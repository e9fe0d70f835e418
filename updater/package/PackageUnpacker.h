// Unpacking a verified update package over the install folder.
//
// Entries are written in archive order. A folder entry creates its folder; a
// file entry creates its missing parent folders, is decompressed into
// "<name>.lumotmp" beside its target, its CRC-32 checked, and then moved over
// the target in one step, so a file is never left half-written. Unpacking
// stops at the first entry that fails: the entries before it stay written,
// its own target keeps its old contents, its temporary file is removed and
// the entries after it are not touched.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "updater/package/PackageVerifier.h"
#include "zip/OutputFolder.h"

namespace lumo::package {

// An entry could not be written; the message names it and says why, for the
// log line "(오류)압축해제. Exception=%s".
class UnpackError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes every entry of `package` into `folder`. Returns the number of files
// written. Throws UnpackError at the first entry that fails.
size_t Unpack(const VerifiedPackage& package, zip::OutputFolder& folder);

// Reads and verifies the package file, then unpacks it into `installFolder`
// (UTF-8). Throws PackageRefused when the package is refused (nothing is
// written) and UnpackError when an entry cannot be written.
size_t InstallPackage(const std::string& packagePath, const std::string& installFolder,
                      std::string_view publicKeyHex);

}  // namespace lumo::package

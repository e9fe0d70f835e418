// The version resource of a Windows executable, read from its bytes.
//
// The updater checks the version of the launcher inside a downloaded package
// before it installs anything, so the executable is not on disk and the
// system's version API cannot be asked. This reader walks the PE headers, the
// section table and the resource tree to the version resource (type 16, the
// name 1 when present, else the first; the first language) and parses the
// VS_VERSIONINFO block into the same answers the system's API gives. Every
// offset and length is checked against the bytes: the input is untrusted.
#pragma once

#include <memory>
#include <stdexcept>
#include <string_view>

#include "sys/FileVersionApi.h"
#include "updater/package/Failure.h"

namespace lumo::package {

// The version-information block of the PE file `pe` (PE32 or PE32+). The
// block owns a copy of what it needs. Throws Failure (refused, launcher version).
std::unique_ptr<sys::VersionBlock> ReadPeVersionBlock(std::string_view pe);

// The version-information block alone (a VS_VERSIONINFO structure, as the
// resource holds it). Throws Failure (refused, launcher version).
std::unique_ptr<sys::VersionBlock> ParseVersionBlock(std::string_view block);

// The link time the COFF header records (TimeDateStamp: seconds since
// 1970-01-01 UTC; 0 when the linker was told to leave it out). Only the
// headers are needed: the first 4 KiB of the file suffice. Throws
// Failure (refused, launcher version).
uint32_t PeLinkTime(std::string_view pe);

}  // namespace lumo::package

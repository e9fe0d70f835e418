// The publisher's side of update deltas (updater/package/Delta.h): the patch
// of one file, the archive of stored entries that holds a delta, and the
// delta between two versions' files. Signing is SignPackage's (PackTool.h).
//
// Everything here is deterministic: the same inputs give the same bytes, so
// a delta can be made again and compared.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumo::pack {

// A version's files: relative path ('/' separators) to the file's bytes.
using FileTree = std::map<std::string, std::string>;

// Every file below the folder `root`, at any depth. Throws PackError when it
// is not a folder or a file cannot be read.
FileTree ReadFileTree(const std::string& root);

// One zstd frame that decodes to `target` with `reference` as its raw-content
// prefix: level 19, long-distance matching, a window that spans the
// reference and the target (at most 2^27 bytes), the content size declared.
// Throws PackError when zstd fails.
std::string MakePatch(std::string_view reference, std::string_view target);

// A ZIP archive of `entries` (name, bytes), in that order, each stored, with
// no comment and every time stamp 1980-01-01 00:00. Throws PackError when it
// would not fit the classic ZIP format's 32-bit sizes and offsets.
std::string StoredZip(const std::vector<std::pair<std::string, std::string>>& entries);

// The unsigned delta from `oldFiles`, of version `from`, to `newFiles`, of
// version `to`: the index lists every new file in path order, and each new or
// changed one has its patch, made from the old file of the same path (new
// files from nothing). Old files that the new version lacks are left out, as
// a package leaves them. Throws PackError when the updater would refuse the
// delta's index (versions that are not a.b.c.d or do not go up, a path a
// package could not hold, a new file over 64 MiB) or an old file it patches
// from is over 64 MiB.
std::string MakeDelta(const FileTree& oldFiles, const FileTree& newFiles, std::string_view from,
                      std::string_view to);

}  // namespace lumo::pack

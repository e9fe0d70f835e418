// How large an update may be, in one place: what the updater downloads, the
// package it verifies and what the package unpacks to.
#pragma once

#include <cstdint>

namespace lumo::package {

inline constexpr uint64_t kMaxDownloadBytes = uint64_t{256} << 20;  // 256 MiB
inline constexpr uint64_t kMaxPackageBytes = uint64_t{512} << 20;   // 512 MiB
inline constexpr uint64_t kMaxUnpackedBytes = uint64_t{512} << 20;  // 512 MiB

}  // namespace lumo::package

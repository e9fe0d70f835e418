// Shared helpers of the package tests: the sandbox key pair and signing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "TestFiles.h"
#include "tools/pack/PackTool.h"
#include "updater/package/Failure.h"

namespace lumo::package::test {

using lumo::testing::ReadFixture;

inline pack::Seed SandboxSeed() { return pack::ParseSeed(ReadFixture("keys/sandbox.key")); }

inline std::string SandboxPublicHex() {
  std::string hex = ReadFixture("keys/sandbox.pub");
  while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
  return hex;
}

// `size` bytes that deflate hardly shrinks, standing in for a program: real
// packages are far larger than 64 KiB.
inline std::string ProgramBytes(size_t size) {
  std::string bytes(size, '\0');
  uint32_t x = 12345;
  for (char& c : bytes) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return bytes;
}

// A small real executable (tests/fixtures/pe) whose FileVersion reads
// `version` (at most eight characters: the fixture's "1.2.3.45" is
// overwritten in place and the rest filled with NULs).
inline std::string ExeOfVersion(const std::string& version, const char* arch = "i686") {
  std::string exe = ReadFixture(std::string("pe/version-") + arch + ".exe");
  const std::string stored("1\0.\0002\0.\0003\0.\0004\0005\0", 16);
  const size_t at = exe.find(stored);
  if (at == std::string::npos || version.size() > 8) return {};
  for (size_t i = 0; i < 8; ++i) {
    exe[at + 2 * i] = i < version.size() ? version[i] : '\0';
  }
  return exe;
}

// The step of the refusal `f` raised; nullopt when it raised nothing. A
// failure of another kind propagates.
template <typename F>
std::optional<FailureStep> RefusedAt(F&& f) {
  try {
    f();
  } catch (const Failure& e) {
    if (e.Kind() != FailureKind::kRefused) throw;
    return e.Step();
  }
  return std::nullopt;
}

inline std::string SignedWithSandboxKey(const std::string& zip) {
  return pack::SignPackage(zip, SandboxSeed());
}

}  // namespace lumo::package::test

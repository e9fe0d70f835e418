// Shared helpers of the package tests: the sandbox key pair and signing.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/pack/PackTool.h"

namespace lumo::package::test {

inline std::string ReadFixture(const std::string& rel) {
  std::ifstream in(std::string(LUMO_FIXTURES) + "/" + rel, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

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

inline std::string SignedWithSandboxKey(const std::string& zip) {
  return pack::SignPackage(zip, SandboxSeed());
}

}  // namespace lumo::package::test

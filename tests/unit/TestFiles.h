// Files of the source tree that tests, fuzz targets and benchmarks read: the
// fixtures under tests/fixtures, the skin's artwork, the fuzz corpora. Every
// such program is built with the tree's root as LUMO_SOURCE_DIR
// (cmake/LumoTesting.cmake), so no path depends on the folder it runs in.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lumo::testing {

// `relative` (with '/' between folders) under the source tree's root.
inline std::filesystem::path SourcePath(std::string_view relative) {
  return std::filesystem::path(LUMO_SOURCE_DIR) / relative;
}

// `relative` under tests/fixtures, e.g. FixturePath("png/t2_d08_13x11_n.png").
inline std::filesystem::path FixturePath(std::string_view relative) {
  return SourcePath("tests/fixtures") / relative;
}

// The whole file as bytes: a std::string, or any container of bytes built
// from an iterator pair (std::vector<uint8_t>). A file that cannot be read
// throws, naming it, so a missing fixture is never mistaken for an empty one.
template <typename Bytes = std::string>
Bytes ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) throw std::runtime_error("cannot read " + path.string());
  return bytes;
}

// A file of tests/fixtures read whole, e.g. ReadFixture("zip/plain.zip").
template <typename Bytes = std::string>
Bytes ReadFixture(std::string_view relative) {
  return ReadFileBytes<Bytes>(FixturePath(relative));
}

}  // namespace lumo::testing

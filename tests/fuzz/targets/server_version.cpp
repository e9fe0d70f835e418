// The server's version file, and the comparison its version goes into.
#include <string>

#include "Common/VersionUtils.h"
#include "FuzzTarget.h"
#include "fake/FakePlatform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumo;
  fake::Cp949 ansi;
  const auto version = ParseServerVersion(fuzz::AsText(data, size), ansi);
  if (!version) return 0;
  fuzz::Require(version->find_first_of("\r\n") == std::string::npos,
                "the version runs past the first line");
  const VersionLog log = [](const std::string&) {};
  IsLatestVersion("4.0.3.16", *version, log);
  IsLatestVersion(*version, "4.0.3.16", log);
  fuzz::Require(IsLatestVersion(*version, *version, log), "a version is older than itself");
  return 0;
}

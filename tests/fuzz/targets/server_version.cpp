// The server's version file, and the comparison its version goes into.
#include <string>

#include "Common/VersionUtils.h"
#include "FuzzTarget.h"
#include "fake/FakePlatform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumo;
  // The fake converts text with the Korean code page, so Cp949 bytes are what the fuzzed file is
  // read as.
  fake::Cp949 ansi;
  const std::string_view bytes = fuzz::AsText(data, size);
  const auto first = ParseServerVersion(bytes, ansi);
  if (!first) return 0;
  const std::string* version = &first->version;
  fuzz::Require(version->find_first_of("\r\n") == std::string::npos,
                "the version runs past the first line");
  // Equality is allowed, since the offset may stand just past the last byte.
  fuzz::Require(first->next <= bytes.size(), "line 1 ends past the file");
  const VersionLog log = [](const std::string&) {};
  // The fuzzed version goes in on either side; the answers are dropped because only a crash or an
  // escaping exception matters here.
  IsLatestVersion("4.0.3.16", *version, log);
  IsLatestVersion(*version, "4.0.3.16", log);
  fuzz::Require(IsLatestVersion(*version, *version, log), "a version is older than itself");
  return 0;
}

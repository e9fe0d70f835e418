// What the targets that read JSON replies share: the hosts they run
// against and the checks of the fields they read.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "Common/LogWriter.h"
#include "FuzzTarget.h"
#include "TestFiles.h"
#include "base/Utf16.h"
#include "fake/FakeHttp.h"
#include "fake/FakePlatform.h"
#include "launcher/ZoneSignIn.h"
#include "net/JsonFields.h"
#include "net/RestClient.h"

namespace lumo::fuzz {

// Replies up to this size are fuzzed. A reply of the full 1 MiB the readers
// accept can take more than a second under the sanitizers (a megabyte of
// brackets is a million levels to open): slow, not unsafe.
inline constexpr size_t kMaxReplyBytes = 64 << 10;

// Reads the fields of the rows (the first 256 members of the first 256
// rows, so that the check itself stays linear): each either gives text of at
// most kMaxFieldUnits UTF-16 units or raises JsonReadError (too long, never
// cut).
inline void ReadEveryField(const net::JsonTable& table) {
  constexpr size_t kChecked = 256;
  for (size_t row = 0; row < table.RowCount() && row < kChecked; ++row) {
    const net::JsonTable::Row& members = table.Rows()[row];
    for (size_t i = 0; i < members.size() && i < kChecked; ++i) {
      const auto& [key, text] = members[i];
      Require(table.HasField(key), "a row's own key is not a field of the table");
      try {
        const std::string value = table.Field(row, key);
        Require(Utf16Length(value) <= net::kMaxFieldUnits, "a field longer than the limit");
      } catch (const net::JsonReadError&) {
        Require(Utf16Length(text) > net::kMaxFieldUnits, "a field refused though short enough");
      }
    }
  }
}

// The input cut at its first NUL byte into two texts (the second empty when
// there is none): two replies in a row, e.g. both steps of a sign-in.
inline std::pair<std::string, std::string> SplitAtNul(std::string_view input) {
  const size_t nul = input.find('\0');
  if (nul == std::string_view::npos) return {std::string(input), std::string()};
  return {std::string(input.substr(0, nul)), std::string(input.substr(nul + 1))};
}

// A launcher log on a fake disk and its clock, and hosts that answer from
// scripts: the REST clients' replies are set per address with Reply(), and
// one picture of each format is there to download (kPictureAddresses).
struct Hosts {
  Hosts() {
    log.SetFileName("C:\\LUMO\\LUMOLog\\20190911_lumo.txt");
    static const std::string png = testing::ReadFixture("png/t2_d08_13x11_n.png");
    static const std::string gif = testing::ReadFixture("gif/colours2.gif");
    static const std::string jpeg = testing::ReadFixture("jpeg/baseline_444.jpg");
    http.Reply("http://p/1.png", png);
    http.Reply("http://p/1.gif", gif);
    http.Reply("http://p/1.jpg", jpeg);
  }
  void Reply(const std::string& url, const std::string& body) { http.Reply(url, body); }
  // A client for an area's REST requests, answered by the same scripts.
  std::unique_ptr<net::HttpClient> RestClient() { return http.Create(kRestUserAgent); }

  fake::FakePlatform env;
  TLogFile log{env};
  fake::FakeHttpClientFactory http;
};

}  // namespace lumo::fuzz

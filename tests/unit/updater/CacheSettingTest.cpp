#include "updater/CacheSetting.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fake/FakePlatform.h"

namespace lumo {
namespace {

constexpr const char* kFolder = "C:\\LUMO\\";
constexpr const char* kSetting = "C:\\LUMO\\LUMOUPdate.ini";
// The longest host, 253 characters: labels of 63 but the last.
const std::string kLongestHost = std::string(63, 'a') + "." + std::string(63, 'b') + "." +
                                 std::string(63, 'c') + "." + std::string(61, 'd');
const std::string kRefused =
    "(오류)캐시 서버 주소가 올바르지 않습니다. 사용하지 않습니다. address=";

TEST(CacheAddress, OnlyHttpAHostAndAPortAreACacheAddress) {
  struct Case {
    std::string value;
    std::optional<std::string> address;
  } cases[] = {
      // What the setup writes, and the forms it normalises.
      {"http://cache:8080/", "http://cache:8080/"},
      {"http://cache:8080", "http://cache:8080/"},
      {"http://cache/", "http://cache/"},
      {"HTTP://Cache.Cafe-1.lan:80/", "http://Cache.Cafe-1.lan:80/"},
      {"http://192.168.0.10:3128/", "http://192.168.0.10:3128/"},
      {"http://0.0.0.0:1", "http://0.0.0.0:1/"},
      {"http://255.255.255.255:65535/", "http://255.255.255.255:65535/"},
      {"http://1cafe.lan/", "http://1cafe.lan/"},
      {"http://" + std::string(63, 'a') + "/", "http://" + std::string(63, 'a') + "/"},
      {"http://" + kLongestHost, "http://" + kLongestHost + "/"},
      // Not http.
      {"", std::nullopt},
      {"cache:8080", std::nullopt},
      {"https://cache/", std::nullopt},
      {"http:/cache/", std::nullopt},
      {"ftp://cache/", std::nullopt},
      // More than a host and a port.
      {"http://cache:8080/pcbang/", std::nullopt},
      {"http://cache:8080//", std::nullopt},
      {"http://cache/?x=1", std::nullopt},
      {"http://cache/#top", std::nullopt},
      {"http://cache?x", std::nullopt},
      {"http://user@cache/", std::nullopt},
      {"http://user:pass@cache:8080/", std::nullopt},
      {"http://cache:8080/ ", std::nullopt},
      {"http:// cache/", std::nullopt},
      // Hosts that are not a name or an IPv4 address.
      {"http:///", std::nullopt},
      {"http://:8080/", std::nullopt},
      {"http://[::1]:8080/", std::nullopt},
      {"http://cache_server/", std::nullopt},
      {"http://.cache/", std::nullopt},
      {"http://cache./", std::nullopt},
      {"http://ca..che/", std::nullopt},
      {"http://-cache/", std::nullopt},
      {"http://cache-/", std::nullopt},
      {"http://caché/", std::nullopt},
      {"http://" + std::string(64, 'a') + "/", std::nullopt},
      {"http://" + kLongestHost + "d", std::nullopt},
      {"http://256.1.1.1/", std::nullopt},
      {"http://1.2.3/", std::nullopt},
      {"http://1.2.3.4.5/", std::nullopt},
      {"http://010.1.1.1/", std::nullopt},
      {"http://cache.123/", std::nullopt},
      {"http://1234/", std::nullopt},
      // Ports.
      {"http://cache:/", std::nullopt},
      {"http://cache:0/", std::nullopt},
      {"http://cache:65536/", std::nullopt},
      {"http://cache:08080/", std::nullopt},
      {"http://cache:123456/", std::nullopt},
      {"http://cache:80:81/", std::nullopt},
      {"http://cache:-1/", std::nullopt},
      {"http://cache:http/", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(NormaliseCacheAddress(c.value), c.address) << c.value;
}

// The install folder of one test and what ReadCacheAddress logged.
class CacheSettingTest : public ::testing::Test {
 protected:
  fake::FakePlatform platform;
  std::vector<std::string> lines;

  std::optional<std::string> Read(const std::string& folder = kFolder) {
    lines.clear();
    return ReadCacheAddress(platform.files, folder,
                            [this](const std::string& line) { lines.push_back(line); });
  }
};

TEST_F(CacheSettingTest, TheAddressOfSectionCacheIsReadAsTheSetupWritesItAndAsAPersonEditsIt) {
  const std::string address = "http://cache:8080/";
  struct Case {
    const char* what;
    std::string text;
    std::optional<std::string> address;
    std::vector<std::string> lines;
  } cases[] = {
      {"as the setup writes it", "[cache]\r\naddress=http://cache:8080/\r\n", address, {}},
      {"no port, no slash", "[cache]\r\naddress=http://cache\r\n", "http://cache/", {}},
      {"LF line ends, no last line end", "[cache]\naddress=http://cache:8080/", address, {}},
      {"a UTF-8 byte order mark",
       "\xEF\xBB\xBF[cache]\r\naddress=http://cache:8080/\r\n",
       address,
       {}},
      {"names in other letter cases, blanks",
       " \t[ Cache ]\r\n  ADDRESS \t=  http://cache:8080/ \t\r\n",
       address,
       {}},
      {"comments and other sections and keys",
       "; the cafe's cache\r\n[other]\r\naddress=http://other/\r\n# note\r\n[cache]\r\n"
       "port=1\r\naddress=http://cache:8080/\r\naddress=http://second/\r\n[more]\r\n",
       address,
       {}},
      {"an empty file", "", std::nullopt, {}},
      {"no section", "address=http://cache:8080/\r\n", std::nullopt, {}},
      {"another section only", "[caches]\r\naddress=http://cache:8080/\r\n", std::nullopt, {}},
      {"no address line",
       "[cache]\r\naddress2=http://cache/\r\nhttp://cache/\r\n",
       std::nullopt,
       {}},
      {"an empty value", "[cache]\r\naddress=  \r\n", std::nullopt, {}},
      {"a UTF-16 file", std::string("\xFF\xFE[\0c\0", 6), std::nullopt, {}},
      {"a path after the port",
       "[cache]\r\naddress=http://cache:8080/pcbang/\r\n",
       std::nullopt,
       {kRefused + "http://cache:8080/pcbang/"}},
      {"a quoted value",
       "[cache]\r\naddress=\"http://cache/\"\r\n",
       std::nullopt,
       {kRefused + "\"http://cache/\""}},
      {"a value after a byte order mark in the middle",
       "[cache]\r\naddress=\xEF\xBB\xBFhttp://cache/\r\n",
       std::nullopt,
       {kRefused + "\xEF\xBB\xBFhttp://cache/"}},
      {"bytes that are not UTF-8",
       "[cache]\r\naddress=http://\xB0\xA1/\r\n",
       std::nullopt,
       {kRefused + "http://\xEF\xBF\xBD\xEF\xBF\xBD/"}},
      {"a long value, quoted cut to 200 characters",
       "[cache]\r\naddress=http://" + std::string(300, 'a') + "/\r\n",
       std::nullopt,
       {kRefused + "http://" + std::string(193, 'a')}},
  };
  for (const Case& c : cases) {
    platform.files.AddFile(kSetting, c.text);
    EXPECT_EQ(Read(), c.address) << c.what;
    EXPECT_EQ(lines, c.lines) << c.what;
  }
}

TEST_F(CacheSettingTest, NoFileIsNoCacheAndNothingIsLogged) {
  EXPECT_EQ(Read(), std::nullopt);
  EXPECT_TRUE(lines.empty());
  // The folder is found with or without its trailing backslash.
  platform.files.AddFile(kSetting, "[cache]\r\naddress=http://cache:8080/\r\n");
  EXPECT_EQ(Read("C:\\LUMO"), "http://cache:8080/");
}

TEST_F(CacheSettingTest, AFileLargerThan64KiBIsNotRead) {
  const std::string setting = "[cache]\r\naddress=http://cache:8080/\r\n";
  platform.files.AddFile(kSetting,
                         setting + std::string(kMaxCacheSettingBytes - setting.size(), ';'));
  EXPECT_EQ(Read(), "http://cache:8080/");
  EXPECT_TRUE(lines.empty());

  platform.files.AddFile(kSetting, setting + std::string(kMaxCacheSettingBytes, ';'));
  EXPECT_EQ(Read(), std::nullopt);
  EXPECT_EQ(lines, std::vector<std::string>{
                       "(오류)캐시 설정 파일이 너무 큽니다. 사용하지 않습니다. 파일=" +
                       std::string(kSetting) +
                       " 크기=" + std::to_string(setting.size() + kMaxCacheSettingBytes)});
}

TEST_F(CacheSettingTest, AFileThatCannotBeReadIsNoCacheAndSaysWhy) {
  platform.files.AddFile(kSetting, "[cache]\r\naddress=http://cache:8080/\r\n").readLocked = true;
  EXPECT_EQ(Read(), std::nullopt);
  EXPECT_EQ(lines, std::vector<std::string>{
                       "(오류)캐시 설정 파일을 읽을 수 없습니다. 사용하지 않습니다. 파일=" +
                       std::string(kSetting) + " 이유=" + fake::FakeFileSystem::kSharingViolation});
}

TEST_F(CacheSettingTest, OnlySendEquals0InSectionReportsTurnsReportsOff) {
  struct Case {
    const char* what;
    std::string text;
    bool off;
  } cases[] = {
      {"as the operations docs write it", "[reports]\r\nsend=0\r\n", true},
      {"beside the cache, other cases and blanks",
       "[cache]\r\naddress=http://cache/\r\n[ Reports ]\r\n SEND = 0 \r\n", true},
      {"send=1", "[reports]\r\nsend=1\r\n", false},
      {"another value", "[reports]\r\nsend=no\r\n", false},
      {"in another section", "[cache]\r\nsend=0\r\n", false},
  };
  EXPECT_FALSE(ReportsTurnedOff(platform.files, kFolder));  // no file
  for (const Case& c : cases) {
    platform.files.AddFile(kSetting, c.text);
    EXPECT_EQ(ReportsTurnedOff(platform.files, kFolder), c.off) << c.what;
  }
  platform.files.AddFile(kSetting, "[reports]\r\nsend=0\r\n").readLocked = true;
  EXPECT_FALSE(ReportsTurnedOff(platform.files, kFolder));
}

TEST(CacheUrl, TheDistributionHostsPathOnTheCacheServer) {
  EXPECT_EQ(CacheUrl("http://cache:8080/", "/pcbang/v/1.2.3.4/lz_launcher.zip"),
            "http://cache:8080/pcbang/v/1.2.3.4/lz_launcher.zip");
  EXPECT_EQ(CacheUrl("http://10.0.0.2/", "/pcbang/v/1.2.3.4/from-1.2.3.3.zip"),
            "http://10.0.0.2/pcbang/v/1.2.3.4/from-1.2.3.3.zip");
  EXPECT_EQ(CacheUrl("http://cache/", "pcbang/v/1.2.3.4/lz_launcher.zip"),
            "http://cache/pcbang/v/1.2.3.4/lz_launcher.zip");
}

}  // namespace
}  // namespace lumo

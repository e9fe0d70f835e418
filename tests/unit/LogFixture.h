// Log files on the fake file system read back as their messages, the one way
// every test reads a log; and a launcher log to write to.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "Common/LogWriter.h"
#include "fake/FakePlatform.h"

namespace lumo {

namespace testing {

// The messages of the log file `path`, in order. A log is ANSI code page
// bytes (the fake platform's code page; shown here as UTF-8) in lines that
// each end in CRLF; the blank first line a new launcher log starts with is no
// message, and a line's "yyyy-mm-dd hh:nn:ss " time stamp, when it has one, is
// left out. A last line without its CRLF is still read, so that a cut line
// shows.
inline std::vector<std::string> LogMessages(fake::FakeFileSystem& files, const std::string& path) {
  static constexpr std::string_view kShape = "dddd-dd-dd dd:dd:dd ";
  const std::string text = fake::Cp949().ToUtf8(files.Contents(path));
  const auto stamped = [](const std::string& line) {
    if (line.size() < kShape.size()) return false;
    for (size_t i = 0; i < kShape.size(); ++i) {
      const bool digit = std::isdigit(static_cast<unsigned char>(line[i])) != 0;
      if (kShape[i] == 'd' ? !digit : line[i] != kShape[i]) return false;
    }
    return true;
  };
  std::vector<std::string> out;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!(start == 0 && line == " "))
      out.push_back(stamped(line) ? line.substr(kShape.size()) : line);
    start = end + 2;
  }
  return out;
}

}  // namespace testing

class LogFixture : public ::testing::Test {
 protected:
  LogFixture() { log.SetFileName(kLog); }

  // The log's messages in order.
  std::vector<std::string> Messages() { return testing::LogMessages(env.files, kLog); }

  const std::string kLog = "C:\\LUMO\\LUMOLog\\20190911_lumo.txt";
  fake::FakePlatform env;
  TLogFile log{env};
};

}  // namespace lumo

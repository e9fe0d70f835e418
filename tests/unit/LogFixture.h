// A launcher log on a fake file system, read back as its messages.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/LogWriter.h"
#include "fake/FakePlatform.h"

namespace lumo {

class LogFixture : public ::testing::Test {
 protected:
  LogFixture() { log.SetFileName(kLog); }

  // The log's messages in order (the writer's first line holds a blank).
  std::vector<std::string> Messages() {
    const std::string text = env.ansi.ToUtf8(env.files.Contents(kLog));
    std::vector<std::string> out;
    size_t start = text.find("\r\n") + 2;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
      out.push_back(text.substr(start, end - start));
    return out;
  }

  const std::string kLog = "C:\\LUMO\\LUMOLog\\20190911_lumo.txt";
  fake::FakePlatform env;
  TLogFile log{env};
};

}  // namespace lumo

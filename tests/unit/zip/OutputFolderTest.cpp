#include "zip/OutputFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace lumo::zip {
namespace {

namespace fs = std::filesystem;

class OutputFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ =
        fs::path(::testing::TempDir()) /
        ("zip-out-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    folder_ = OpenOutputFolder(root_.string());
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string Read(const std::string& rel) {
    std::ifstream in(root_ / rel, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  void Write(const std::string& rel, const std::string& data) {
    std::ofstream(root_ / rel, std::ios::binary) << data;
  }

  fs::path root_;
  std::unique_ptr<OutputFolder> folder_;
};

TEST_F(OutputFolderTest, WritesATempFileAndMovesItOverTheOldOne) {
  folder_->CreateDirectories("a/b");
  folder_->CreateDirectories("a/b");  // exists already: fine
  Write("a/b/f.txt", "old contents");
  auto file = folder_->WriteTemp("a/b/f.txt.tmp");
  file->Write("new ");
  file->Write("contents");
  file->Close();
  EXPECT_EQ(Read("a/b/f.txt"), "old contents");
  folder_->ReplaceFile("a/b/f.txt.tmp", "a/b/f.txt");
  EXPECT_EQ(Read("a/b/f.txt"), "new contents");
  EXPECT_FALSE(fs::exists(root_ / "a/b/f.txt.tmp"));
}

TEST_F(OutputFolderTest, ReportsFailuresAndKeepsTheOldFile) {
  Write("file", "x");
  EXPECT_THROW(folder_->CreateDirectories("file/sub"), OutputError);
  EXPECT_THROW(folder_->WriteTemp("missing/t"), OutputError);

  // A folder in the way of the replacement: the move fails, nothing changes.
  folder_->CreateDirectories("busy/inner");
  folder_->WriteTemp("busy.tmp")->Close();
  EXPECT_THROW(folder_->ReplaceFile("busy.tmp", "busy"), OutputError);
  EXPECT_TRUE(fs::is_directory(root_ / "busy/inner"));
  folder_->RemoveTemp("busy.tmp");
  folder_->RemoveTemp("busy.tmp");  // already gone: quietly nothing
  EXPECT_FALSE(fs::exists(root_ / "busy.tmp"));
}

TEST_F(OutputFolderTest, TakesUtf8Paths) {
  const std::string name = "\xED\x95\x9C\xEA\xB8\x80";  // Hangul
  folder_->CreateDirectories(name);
  folder_->WriteTemp(name + "/t")->Close();
  folder_->ReplaceFile(name + "/t", name + "/f");
  EXPECT_TRUE(fs::exists(root_ / fs::path(std::u8string(u8"\uD55C\uAE00")) / "f"));
}

}  // namespace
}  // namespace lumo::zip

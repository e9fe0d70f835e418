/*
 * Runs OutputFolder against a real temporary folder, covering the way a file is replaced: create
 * it under a temporary name, write, close, then move it over the old one. The fixture prepares an
 * empty root for each test and looks at the disk by itself, so the results are not judged by the
 * class under test. Failures must throw OutputError and leave the old contents in place, while
 * removals that cannot be done stay silent.
 */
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
    // Named after the running test, so tests of this fixture do not share a root.
    root_ =
        fs::path(::testing::TempDir()) /
        ("zip-out-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clears what an interrupted earlier run may have left; the root must exist again before it is
    // opened.
    fs::remove_all(root_);
    fs::create_directories(root_);
    folder_ = OpenOutputFolder(root_.string());
  }
  void TearDown() override { fs::remove_all(root_); }

  // Binary mode keeps the bytes as they are. A missing file reads as an empty string.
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

TEST_F(OutputFolderTest, WritesAFileAndMovesItOverTheOldOne) {
  EXPECT_TRUE(folder_->MakeFolder("a"));
  EXPECT_FALSE(folder_->MakeFolder("a"));  // exists already: fine, but not made now
  EXPECT_TRUE(folder_->MakeFolder("a/b"));
  Write("a/b/f.txt", "old contents");
  auto file = folder_->Create("a/b/f.txt.tmp");
  file->Write("new ");
  file->Write("contents");
  file->Close();
  // Until the move, the old file is untouched even though the new one is complete.
  EXPECT_EQ(Read("a/b/f.txt"), "old contents");
  EXPECT_TRUE(folder_->FileExists("a/b/f.txt.tmp"));
  EXPECT_FALSE(folder_->FileExists("a/b"));  // a folder is not a file
  folder_->Move("a/b/f.txt.tmp", "a/b/f.txt");
  EXPECT_EQ(Read("a/b/f.txt"), "new contents");
  EXPECT_FALSE(folder_->FileExists("a/b/f.txt.tmp"));
  // The file goes first, because RemoveFolder leaves a folder that is not empty.
  folder_->RemoveFile("a/b/f.txt");
  folder_->RemoveFolder("a/b");
  EXPECT_TRUE(fs::is_directory(root_ / "a"));
  EXPECT_FALSE(fs::exists(root_ / "a/b"));
}

TEST_F(OutputFolderTest, ReportsFailuresAndKeepsTheOldFile) {
  Write("file", "x");
  // A file of that name is an error, unlike an existing folder, which just returns false.
  EXPECT_THROW(folder_->MakeFolder("file"), OutputError);
  EXPECT_THROW(folder_->MakeFolder("file/sub"), OutputError);
  // Missing parents are not created; the caller makes them one level at a time.
  EXPECT_THROW(folder_->MakeFolder("missing/sub"), OutputError);
  EXPECT_THROW(folder_->Create("missing/t"), OutputError);

  // A folder in the way of the move: it fails, nothing changes.
  folder_->MakeFolder("busy");
  folder_->MakeFolder("busy/inner");
  folder_->Create("busy.tmp")->Close();
  // Caught by hand rather than with EXPECT_THROW so the message can be checked, up to the bracket
  // where the varying detail begins.
  try {
    folder_->Move("busy.tmp", "busy");
    ADD_FAILURE() << "moved";
  } catch (const OutputError& e) {
    EXPECT_NE(std::string(e.what()).find("cannot move the file busy.tmp to busy ("),
              std::string::npos)
        << e.what();
  }
  EXPECT_TRUE(fs::is_directory(root_ / "busy/inner"));
  folder_->RemoveFolder("busy");  // not empty: quietly nothing
  EXPECT_TRUE(fs::is_directory(root_ / "busy/inner"));
  folder_->RemoveFile("busy.tmp");
  folder_->RemoveFile("busy.tmp");  // already gone: quietly nothing
  EXPECT_FALSE(fs::exists(root_ / "busy.tmp"));
}

TEST_F(OutputFolderTest, TakesUtf8Paths) {
  const std::string name = "\xED\x95\x9C\xEA\xB8\x80";  // Hangul
  folder_->MakeFolder(name);
  folder_->Create(name + "/t")->Close();
  folder_->Move(name + "/t", name + "/f");
  // Looks the name up from a UTF-8 typed string, so a folder created under wrongly decoded bytes
  // would not be found.
  EXPECT_TRUE(fs::exists(root_ / fs::path(std::u8string(u8"\uD55C\uAE00")) / "f"));
}

}  // namespace
}  // namespace lumo::zip

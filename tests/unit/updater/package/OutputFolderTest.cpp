/*
 * Runs an output folder over a fake file system: relative entry paths go in through the folder,
 * and the outcome is read back from the fake under full Windows paths. The first test follows a
 * file from its temporary name through closing and moving to removal. The second covers the calls
 * that throw and the removals that quietly do nothing.
 */
#include "updater/package/OutputFolder.h"

#include <gtest/gtest.h>

#include "fake/FakePlatform.h"

namespace lumo::package {
namespace {

class OutputFolderTest : public ::testing::Test {
 protected:
  // Members are built before this body runs, so folder_ is opened while C:\LUMO does not exist
  // yet; opening must not depend on the folder being there.
  OutputFolderTest() { files.CreateDirectories("C:\\LUMO"); }

  // files is built from clock and folder_ from files, so these three must stay in this order.
  fake::FakeClock clock;
  fake::FakeFileSystem files{clock};
  std::unique_ptr<OutputFolder> folder_ = OpenOutputFolder(files, "C:\\LUMO");
};

// Relative entry paths land below the folder with the system's separators.
TEST_F(OutputFolderTest, WritesAFileAndMovesItOverTheOldOne) {
  EXPECT_TRUE(folder_->MakeFolder("a"));
  EXPECT_FALSE(folder_->MakeFolder("a"));  // exists already: fine, but not made now
  EXPECT_TRUE(folder_->MakeFolder("a/b"));
  EXPECT_TRUE(folder_->MakeFolder("a/\xED\x95\x9C\xEA\xB8\x80"));  // UTF-8 as it is
  EXPECT_TRUE(files.DirectoryExists("C:\\LUMO\\a\\\xED\x95\x9C\xEA\xB8\x80"));
  files.AddFile("C:\\LUMO\\a\\b\\f.txt", "old contents");
  auto file = folder_->Create("a/b/f.txt.tmp");
  file->Write("new ");
  file->Write("contents");
  EXPECT_FALSE(files.Find("C:\\LUMO\\a\\b\\f.txt.tmp")->flushed);
  // Close is what flushes the data, so it has to come before the move that replaces the old file.
  file->Close();
  EXPECT_TRUE(files.Find("C:\\LUMO\\a\\b\\f.txt.tmp")->flushed);
  EXPECT_EQ(files.Contents("C:\\LUMO\\a\\b\\f.txt"), "old contents");
  EXPECT_TRUE(folder_->FileExists("a/b/f.txt.tmp"));
  EXPECT_FALSE(folder_->FileExists("a/b"));  // a folder is not a file
  folder_->Move("a/b/f.txt.tmp", "a/b/f.txt");
  EXPECT_EQ(files.Contents("C:\\LUMO\\a\\b\\f.txt"), "new contents");
  EXPECT_FALSE(folder_->FileExists("a/b/f.txt.tmp"));
  folder_->RemoveFile("a/b/f.txt");
  folder_->RemoveFolder("a/b");
  EXPECT_TRUE(files.DirectoryExists("C:\\LUMO\\a"));
  EXPECT_FALSE(files.DirectoryExists("C:\\LUMO\\a\\b"));
}

TEST_F(OutputFolderTest, ReportsFailuresWithTheSystemsReasonAndKeepsTheOldFile) {
  files.AddFile("C:\\LUMO\\file", "x");
  // An existing folder gives false, but an existing file of that name throws, and a missing parent
  // is not created along the way.
  EXPECT_THROW(folder_->MakeFolder("file"), sys::FileError);
  EXPECT_THROW(folder_->MakeFolder("missing/sub"), sys::FileError);
  EXPECT_THROW(folder_->Create("missing/t"), sys::FileError);

  folder_->MakeFolder("busy");
  folder_->MakeFolder("busy/inner");
  folder_->Create("busy.tmp")->Close();
  try {
    folder_->Move("busy.tmp", "busy");
    ADD_FAILURE() << "moved";
  } catch (const sys::FileError& e) {
    EXPECT_EQ(std::string(e.what()),
              "cannot move the file C:\\LUMO\\busy.tmp to C:\\LUMO\\busy (Access is denied)");
  }
  EXPECT_TRUE(files.DirectoryExists("C:\\LUMO\\busy\\inner"));
  folder_->RemoveFolder("busy");  // not empty: quietly nothing
  EXPECT_TRUE(files.DirectoryExists("C:\\LUMO\\busy\\inner"));
  folder_->RemoveFile("busy.tmp");
  folder_->RemoveFile("busy.tmp");  // already gone: quietly nothing
  EXPECT_FALSE(files.FileExists("C:\\LUMO\\busy.tmp"));
}

}  // namespace
}  // namespace lumo::package

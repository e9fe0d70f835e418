// The in-memory file system answers as the system does, reasons included,
// so that tests built on it (and its injected faults) show real behaviour.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "fake/FakePlatform.h"

namespace lumo::fake {
namespace {

using ::testing::HasSubstr;
using Fault = FakeFileSystem::Fault;

class FakeFilesTest : public ::testing::Test {
 protected:
  FakeFilesTest() { files.CreateDirectories("C:\\LUMO"); }

  std::string ReadAll(const std::string& path) {
    auto in = files.OpenForReading(path);
    std::string out;
    char buffer[3];
    while (size_t n = in->Read(buffer, sizeof buffer)) out.append(buffer, n);
    EXPECT_EQ(out.size(), in->Size());
    return out;
  }

  FakeClock clock;
  FakeFileSystem files{clock};
};

TEST_F(FakeFilesTest, StreamsFlushesAndReplacesInOneStep) {
  files.AddFile("C:\\LUMO\\a.txt", "old contents that are longer");
  auto out = files.CreateForWriting("C:\\LUMO\\a.tmp");
  out->Write("new ");
  out->Write("contents");
  EXPECT_FALSE(files.Find("C:\\LUMO\\a.tmp")->flushed);
  out->Flush();
  EXPECT_TRUE(files.Find("C:\\LUMO\\a.tmp")->flushed);
  out.reset();
  files.Replace("C:\\LUMO\\a.tmp", "c:\\lumo\\A.txt");
  EXPECT_FALSE(files.FileExists("C:\\LUMO\\a.tmp"));
  EXPECT_EQ(ReadAll("C:\\LUMO\\a.txt"), "new contents");
  EXPECT_TRUE(files.Find("C:\\LUMO\\a.txt")->flushed);

  // Creating truncates; folders are made one at a time and removed when empty.
  files.CreateForWriting("C:\\LUMO\\a.txt");
  EXPECT_EQ(ReadAll("C:\\LUMO\\a.txt"), "");
  EXPECT_TRUE(files.CreateFolder("C:\\LUMO\\d"));
  EXPECT_FALSE(files.CreateFolder("C:\\LUMO\\d"));
  files.AddFile("C:\\LUMO\\d\\f");
  EXPECT_FALSE(files.RemoveFolder("C:\\LUMO\\d"));
  files.RemoveFile("C:\\LUMO\\d\\f");
  EXPECT_TRUE(files.RemoveFolder("C:\\LUMO\\d"));
  EXPECT_FALSE(files.DirectoryExists("C:\\LUMO\\d"));
}

// Each refusal carries the reason the system gives, and changes nothing.
TEST_F(FakeFilesTest, RefusalsCarryTheSystemsReason) {
  struct Case {
    const char* name;
    std::function<void(FakeFileSystem&)> call;
    std::string what;
  } cases[] = {
      {"read a missing file", [](FakeFileSystem& f) { f.OpenForReading("C:\\LUMO\\none"); },
       "cannot open the file C:\\LUMO\\none (The system cannot find the file specified)"},
      {"read a file another program holds unshared",
       [](FakeFileSystem& f) { f.OpenForReading("C:\\LUMO\\locked"); },
       "cannot open the file C:\\LUMO\\locked (The process cannot access the file because it is "
       "being used by another process)"},
      {"create in a missing folder",
       [](FakeFileSystem& f) { f.CreateForWriting("C:\\LUMO\\no\\x"); },
       "cannot create the file C:\\LUMO\\no\\x (The system cannot find the path specified)"},
      {"create over a read-only file",
       [](FakeFileSystem& f) { f.CreateForWriting("C:\\LUMO\\ro"); },
       "cannot create the file C:\\LUMO\\ro (Access is denied)"},
      {"move a locked file",
       [](FakeFileSystem& f) { f.Replace("C:\\LUMO\\locked", "C:\\LUMO\\b"); },
       "cannot move the file C:\\LUMO\\locked to C:\\LUMO\\b (The process cannot access the file "
       "because it is being used by another process)"},
      {"move over a folder", [](FakeFileSystem& f) { f.Replace("C:\\LUMO\\plain", "C:\\LUMO"); },
       "cannot move the file C:\\LUMO\\plain to C:\\LUMO (Access is denied)"},
      {"folder where a file is", [](FakeFileSystem& f) { f.CreateFolder("C:\\LUMO\\plain"); },
       "cannot create the folder C:\\LUMO\\plain (Cannot create a file when that file already "
       "exists)"},
      {"folder without its parent", [](FakeFileSystem& f) { f.CreateFolder("C:\\LUMO\\no\\d"); },
       "cannot create the folder C:\\LUMO\\no\\d (The system cannot find the path specified)"},
  };
  files.AddFile("C:\\LUMO\\locked", "L").readLocked = true;
  files.AddFile("C:\\LUMO\\ro", "R").attributes |= sys::kAttrReadOnly;
  files.AddFile("C:\\LUMO\\plain", "P");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.call(files);
      ADD_FAILURE() << "no error";
    } catch (const sys::FileError& e) {
      EXPECT_EQ(std::string(e.what()), c.what);
    }
  }
  EXPECT_EQ(files.Contents("C:\\LUMO\\locked"), "L");
  EXPECT_EQ(files.Contents("C:\\LUMO\\ro"), "R");
  EXPECT_EQ(files.Contents("C:\\LUMO\\plain"), "P");
}

// An injected fault strikes its own operation on its own path once.
TEST_F(FakeFilesTest, AnInjectedFaultStrikesOnce) {
  const std::string path = "C:\\LUMO\\f";
  files.fault = Fault{Fault::kWrite, path, FakeFileSystem::kDiskFull, 5};
  auto out = files.CreateForWriting(path);
  out->Write("abc");
  try {
    out->Write("defgh");
    ADD_FAILURE() << "no error";
  } catch (const sys::FileError& e) {
    EXPECT_EQ(e.Reason(), FakeFileSystem::kDiskFull);
    EXPECT_THAT(e.what(), HasSubstr("cannot write the file C:\\LUMO\\f ("));
  }
  EXPECT_EQ(files.Contents(path), "abcde");  // half of the last write went in
  EXPECT_FALSE(files.fault);
  out->Write("ij");
  EXPECT_EQ(files.Contents(path), "abcdeij");

  // A move is struck by the path it goes to; others pass.
  files.fault = Fault{Fault::kReplace, "C:\\LUMO\\g", FakeFileSystem::kSharingViolation};
  files.Replace(path, "C:\\LUMO\\h");
  EXPECT_THROW(files.Replace("C:\\LUMO\\h", "C:\\LUMO\\G"), sys::FileError);
  EXPECT_EQ(files.Contents("C:\\LUMO\\h"), "abcdeij");
  files.Replace("C:\\LUMO\\h", "C:\\LUMO\\g");
  EXPECT_EQ(files.Contents("C:\\LUMO\\g"), "abcdeij");

  for (Fault::Op op :
       {Fault::kOpenForReading, Fault::kCreateForWriting, Fault::kFlush, Fault::kCreateFolder}) {
    files.fault = Fault{op, "C:\\LUMO\\g", FakeFileSystem::kAccessDenied};
    auto call = [&] {
      if (op == Fault::kOpenForReading) files.OpenForReading("C:\\LUMO\\g");
      if (op == Fault::kCreateForWriting) files.CreateForWriting("C:\\LUMO\\g");
      if (op == Fault::kFlush) files.CreateForWriting("C:\\LUMO\\g")->Flush();
      if (op == Fault::kCreateFolder) files.CreateFolder("C:\\LUMO\\g");
    };
    EXPECT_THROW(call(), sys::FileError) << op;
    EXPECT_FALSE(files.fault) << op;
  }
}

// After a power cut the disk holds what was on it when the power went: moves
// and deletes as they returned, file data only as far as it was flushed, and
// an unflushed file missing, empty or cut short. Nothing done later counts.
TEST_F(FakeFilesTest, APowerCutKeepsMovesDeletesAndFlushedDataOnly) {
  files.AddFile("C:\\LUMO\\kept.txt", "on the disk");
  files.AddFile("C:\\LUMO\\gone.txt", "deleted");
  files.changes = 0;
  files.powerCutAfter = 6;
  auto flushed = files.CreateForWriting("C:\\LUMO\\flushed.tmp");   // 1
  flushed->Write("flushed data");                                   // 2
  flushed->Flush();                                                 // 3
  files.Replace("C:\\LUMO\\flushed.tmp", "C:\\LUMO\\flushed.txt");  // 4
  files.RemoveFile("C:\\LUMO\\gone.txt");                           // 5
  auto loose = files.CreateForWriting("C:\\LUMO\\loose.txt");       // 6: the power goes
  loose->Write("never flushed");
  files.RemoveFile("C:\\LUMO\\kept.txt");
  EXPECT_FALSE(files.FileExists("C:\\LUMO\\kept.txt"));  // the program goes on meanwhile

  using Unflushed = FakeFileSystem::Unflushed;
  struct Case {
    Unflushed lost;
    std::optional<std::string> loose;
  } cases[] = {{Unflushed::kMissing, std::nullopt},
               {Unflushed::kEmpty, ""},
               {Unflushed::kCutShort, ""}};  // cut to half of what reached it: nothing
  for (const Case& c : cases) {
    FakeFileSystem after{clock};
    after.Load(*files.DiskAfterPowerCut(c.lost));
    EXPECT_EQ(after.Contents("C:\\LUMO\\kept.txt"), "on the disk");
    EXPECT_EQ(after.Contents("C:\\LUMO\\flushed.txt"), "flushed data");
    EXPECT_FALSE(after.FileExists("C:\\LUMO\\flushed.tmp"));
    EXPECT_FALSE(after.FileExists("C:\\LUMO\\gone.txt"));
    EXPECT_EQ(after.FileExists("C:\\LUMO\\loose.txt"), c.loose.has_value());
    EXPECT_EQ(after.Contents("C:\\LUMO\\loose.txt"), c.loose.value_or(""));
  }

  // Cut after the write, an unflushed file keeps half of its data when cut short.
  FakeFileSystem again{clock};
  again.changes = 0;
  again.powerCutAfter = 2;
  auto half = again.CreateForWriting("C:\\half.txt");
  half->Write("12345678");
  EXPECT_EQ(again.DiskAfterPowerCut(Unflushed::kCutShort)->nodes.at("c:\\half.txt").data, "1234");
  EXPECT_FALSE(FakeFileSystem{clock}.DiskAfterPowerCut(Unflushed::kEmpty));  // no cut, no disk
}

// A file another process holds, as Windows lets it be held: a scanner that
// reads without delete sharing pins its name; one that shares deleting lets a
// delete succeed, but the name stays (refusing everything) until it closes the
// file, and a power cut meanwhile finds the file still there; the running
// program's own file can be moved away but not replaced or deleted.
TEST_F(FakeFilesTest, HeldFilesRefuseWhatWindowsRefuses) {
  const std::string denied = FakeFileSystem::kAccessDenied;
  const std::string inUse = FakeFileSystem::kSharingViolation;
  struct Case {
    const char* hold;
    std::function<void(MemoryFileSystem::Node&)> set;
    std::string read, write, moveAway, moveOnto, remove;  // "" when it succeeds
  } cases[] = {
      {"read without delete sharing", [](auto& n) { n.heldForReading = true; }, "", inUse, inUse,
       inUse, inUse},
      {"read sharing delete", [](auto& n) { n.heldSharingDelete = true; }, "", inUse, "", denied,
       ""},
      {"the running program", [](auto& n) { n.runningImage = true; }, "", inUse, "", denied,
       denied},
  };
  auto reasonOf = [](const std::function<void()>& call) -> std::string {
    try {
      call();
    } catch (const sys::FileError& e) {
      return e.Reason();
    }
    return "";
  };
  const std::string held = "C:\\LUMO\\held.exe";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hold);
    auto fresh = [&] {
      files.Load({});
      files.AddFile("C:\\LUMO\\other", "other");
      c.set(files.AddFile(held, "held"));
    };
    fresh();
    EXPECT_EQ(reasonOf([&] { files.OpenForReading(held); }), c.read);
    EXPECT_EQ(reasonOf([&] { files.CreateForWriting(held); }), c.write);
    EXPECT_EQ(reasonOf([&] { files.Replace("C:\\LUMO\\other", held); }), c.moveOnto);
    EXPECT_EQ(files.Contents(held), "held");
    EXPECT_EQ(reasonOf([&] { files.Replace(held, "C:\\LUMO\\aside"); }), c.moveAway);
    fresh();
    EXPECT_EQ(reasonOf([&] { files.RemoveFile(held); }), c.remove);
  }

  // The pending delete: done for the program, not yet for the folder.
  files.Load({});
  files.CreateDirectories("C:\\LUMO");
  files.AddFile(held, "held").heldSharingDelete = true;
  files.changes = 0;
  files.powerCutAfter = 1;
  files.RemoveFile(held);
  EXPECT_FALSE(files.FileExists(held));
  EXPECT_EQ(files.List("C:\\LUMO\\*", false).size(), 3u);  // ".", ".." and the name
  EXPECT_EQ(reasonOf([&] { files.OpenForReading(held); }), denied);
  EXPECT_EQ(reasonOf([&] { files.CreateForWriting(held); }), denied);
  EXPECT_EQ(reasonOf([&] { files.RemoveFile(held); }), denied);
  EXPECT_EQ(files.DiskAfterPowerCut(FakeFileSystem::Unflushed::kMissing)
                ->nodes.at("c:\\lumo\\held.exe")
                .data,
            "held");
  files.Release(held);
  EXPECT_TRUE(files.List("C:\\LUMO\\*", false).size() == 2u);
  files.CreateForWriting(held);
  EXPECT_TRUE(files.FileExists(held));
}

// A listing holds the folder's own entries, as the system's: not what lies
// below them, nor a sibling whose name starts with a child's (the keys of
// "res.txt" sort between "res" and "res\\a"); the mask and the attributes,
// the reparse bit of a junction included, come as they are set.
TEST_F(FakeFilesTest, AListingHoldsTheFoldersOwnEntries) {
  for (const char* path :
       {"res\\a.png", "res\\deep\\b.png", "res.txt", "res]x\\c", "res2\\d", "zz.dat"}) {
    files.AddFile(std::string("C:\\LUMO\\") + path, "x");
  }
  files.CreateDirectories("C:\\LUMO\\link");
  files.Find("C:\\LUMO\\link")->attributes |= sys::kAttrReparsePoint;
  files.AddFile("C:\\LUMO\\link\\e", "x");
  auto names = [&](const std::string& pattern) {
    std::vector<std::string> out;
    for (const sys::DirEntry& e : files.List(pattern, false)) {
      out.push_back(e.name + ((e.attributes & sys::kAttrDirectory) ? "/" : "") +
                    ((e.attributes & sys::kAttrReparsePoint) ? "@" : ""));
    }
    return out;
  };
  EXPECT_THAT(names("C:\\LUMO\\*"), ::testing::ElementsAre("./", "../", "link/@", "res/", "res.txt",
                                                           "res2/", "res]x/", "zz.dat"));
  EXPECT_THAT(names("C:\\LUMO\\res\\*"), ::testing::ElementsAre("./", "../", "a.png", "deep/"));
  EXPECT_THAT(names("C:\\LUMO\\*.txt"), ::testing::ElementsAre("./", "../", "res.txt"));
  EXPECT_THAT(names("C:\\*"), ::testing::ElementsAre("./", "../", "LUMO/"));
}

// A refusal carries the kind of the system's reason, for callers to branch on.
TEST_F(FakeFilesTest, RefusalsCarryTheirKind) {
  using Kind = sys::FileErrorKind;
  files.AddFile("C:\\LUMO\\held.txt").readLocked = true;
  auto kindOf = [](const std::function<void()>& call) {
    try {
      call();
    } catch (const sys::FileError& e) {
      return e.Kind();
    }
    return Kind::kOther;
  };
  EXPECT_EQ(kindOf([&] { files.RemoveFile("C:\\LUMO\\none.txt"); }), Kind::kNotFound);
  EXPECT_EQ(kindOf([&] { files.RemoveFile("C:\\LUMO\\held.txt"); }), Kind::kInUse);
  EXPECT_EQ(kindOf([&] { files.Replace("C:\\LUMO\\held.txt", "C:\\LUMO\\y"); }), Kind::kInUse);
  EXPECT_EQ(kindOf([&] { files.CreateForWriting("C:\\LUMO"); }), Kind::kAccessDenied);
  files.fault = Fault{Fault::kReplace, "C:\\LUMO\\z", FakeFileSystem::kLockViolation};
  files.AddFile("C:\\LUMO\\free.txt");
  EXPECT_EQ(kindOf([&] { files.Replace("C:\\LUMO\\free.txt", "C:\\LUMO\\z"); }), Kind::kInUse);
}

}  // namespace
}  // namespace lumo::fake

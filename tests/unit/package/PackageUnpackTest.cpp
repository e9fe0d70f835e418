#include "updater/package/PackageUnpacker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "PackageTestSupport.h"
#include "ZipBuilder.h"

namespace lumo::package {
namespace {

namespace fs = std::filesystem;
using test::SandboxPublicHex;
using test::SignedWithSandboxKey;
using ::testing::HasSubstr;
using ziptest::BuildZip;

// Every file below `root` with its contents ("/"-separated relative paths);
// folders appear with the value "<dir>".
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(item.path(), root).generic_string();
    if (item.is_directory()) {
      out[rel] = "<dir>";
    } else {
      std::ifstream in(item.path(), std::ios::binary);
      out[rel] =
          std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
  }
  return out;
}

void WriteFile(const fs::path& path, const std::string& data) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << data;
}

// An install folder that already holds an older version, and a package.
class UnpackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ =
        fs::path(::testing::TempDir()) /
        ("unpack-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root_);
    ResetInstallFolder();
  }
  void TearDown() override { fs::remove_all(root_); }

  void ResetInstallFolder() {
    fs::remove_all(root_);
    WriteFile(root_ / "LUMOLauncher.exe", "old launcher");
    WriteFile(root_ / "keep.txt", "not in the package");
    WriteFile(root_ / "res/skin.png", "old skin");
  }

  static std::string PackageZip() {
    return BuildZip({{"LUMOLauncher.exe", "new launcher new launcher", 8},
                     {"res/", "", 0},
                     {"res/skin.png", "new skin", 0, true},
                     {"res/new/deep.txt", "deep", 8},
                     {"empty.dat", "", 0},
                     {"docs/", "", 0}});
  }

  // What the folder holds after the whole package went in.
  std::map<std::string, std::string> Installed() const {
    return {{"LUMOLauncher.exe", "new launcher new launcher"},
            {"keep.txt", "not in the package"},
            {"res", "<dir>"},
            {"res/skin.png", "new skin"},
            {"res/new", "<dir>"},
            {"res/new/deep.txt", "deep"},
            {"empty.dat", ""},
            {"docs", "<dir>"}};
  }

  fs::path root_;
};

TEST_F(UnpackTest, InstallsNewFilesAndReplacesOldOnes) {
  const fs::path packagePath = fs::path(::testing::TempDir()) / "unpack-package.zip";
  WriteFile(packagePath, SignedWithSandboxKey(PackageZip()));
  EXPECT_EQ(InstallPackage(packagePath.string(), root_.string(), SandboxPublicHex()), 4u);
  EXPECT_EQ(Snapshot(root_), Installed());  // also: no temporary file left
  // Installing the same package again changes nothing.
  InstallPackage(packagePath.string(), root_.string(), SandboxPublicHex());
  EXPECT_EQ(Snapshot(root_), Installed());
  fs::remove(packagePath);
}

TEST_F(UnpackTest, WritesNothingFromARefusedPackage) {
  const auto before = Snapshot(root_);
  const std::string zip = PackageZip();
  const std::string signedZip = SignedWithSandboxKey(zip);
  std::string lastEntryDamaged = SignedWithSandboxKey(
      BuildZip({{"LUMOLauncher.exe", "new launcher", 8}, {"../escape.txt", "x", 0}}));
  const std::string packages[] = {
      zip,                                        // unsigned
      signedZip.substr(0, signedZip.size() - 1),  // cut short
      lastEntryDamaged,                           // bad name in the last entry
  };
  for (const std::string& bytes : packages) {
    const fs::path packagePath = fs::path(::testing::TempDir()) / "unpack-refused.zip";
    WriteFile(packagePath, bytes);
    EXPECT_THROW(InstallPackage(packagePath.string(), root_.string(), SandboxPublicHex()),
                 PackageRefused);
    EXPECT_EQ(Snapshot(root_), before);
    fs::remove(packagePath);
  }
  EXPECT_THROW(InstallPackage((root_ / "missing.zip").string(), root_.string(), SandboxPublicHex()),
               PackageRefused);
}

// Forwards to the real folder and fails one chosen call, the way a full
// disk or a file locked by another program would.
class FaultyFolder : public zip::OutputFolder {
 public:
  enum class Op { kMakeFolder, kCreate, kWrite, kClose, kMove };

  FaultyFolder(zip::OutputFolder& real, Op op, std::string path)
      : real_(real), op_(op), path_(std::move(path)) {}

  bool MakeFolder(const std::string& relDir) override {
    Maybe(Op::kMakeFolder, relDir);
    return real_.MakeFolder(relDir);
  }
  void RemoveFolder(const std::string& relDir) noexcept override { real_.RemoveFolder(relDir); }
  bool FileExists(const std::string& relPath) override { return real_.FileExists(relPath); }
  std::unique_ptr<zip::OutputFile> Create(const std::string& relPath) override {
    Maybe(Op::kCreate, relPath);
    return std::make_unique<File>(*this, real_.Create(relPath), relPath);
  }
  // Fails the move that would change `path`.
  void Move(const std::string& relFrom, const std::string& relTo) override {
    Maybe(Op::kMove, relTo);
    real_.Move(relFrom, relTo);
  }
  void RemoveFile(const std::string& relPath) noexcept override { real_.RemoveFile(relPath); }

 private:
  class File : public zip::OutputFile {
   public:
    File(FaultyFolder& owner, std::unique_ptr<zip::OutputFile> real, std::string path)
        : owner_(owner), real_(std::move(real)), path_(std::move(path)) {}
    void Write(std::string_view bytes) override {
      real_->Write(bytes.substr(0, bytes.size() / 2));  // half written, then the disk is full
      owner_.Maybe(Op::kWrite, path_);
      real_->Write(bytes.substr(bytes.size() / 2));
    }
    void Close() override {
      owner_.Maybe(Op::kClose, path_);
      real_->Close();
    }

   private:
    FaultyFolder& owner_;
    std::unique_ptr<zip::OutputFile> real_;
    std::string path_;
  };

  // The fault strikes once: putting things back afterwards succeeds.
  void Maybe(Op op, const std::string& path) {
    if (!struck_ && op == op_ && path == path_) {
      struck_ = true;
      throw zip::OutputError("injected failure at " + path);
    }
  }

  zip::OutputFolder& real_;
  Op op_;
  std::string path_;
  bool struck_ = false;
};

// A failure at any step, staging or moving in, leaves the folder exactly as
// it was: old files whole, no new file, no temporary, no copy of an old file,
// no folder made for the package.
TEST_F(UnpackTest, AnyFailureLeavesTheFolderAsItWas) {
  using Op = FaultyFolder::Op;
  struct Case {
    const char* label;
    Op op;
    std::string path;
  } cases[] = {
      {"new folder cannot be created", Op::kMakeFolder, "res/new"},
      {"temporary file cannot be created", Op::kCreate, "res/skin.png.lumotmp"},
      {"disk full half-way through the last file", Op::kWrite, "res/new/deep.txt.lumotmp"},
      {"flush fails", Op::kClose, "empty.dat.lumotmp"},
      {"old file cannot be moved aside (in use)", Op::kMove, "res/skin.png.lumoold"},
      {"new file cannot be moved in (locked)", Op::kMove, "res/skin.png"},
      {"the last move fails after the others", Op::kMove, "empty.dat"},
  };
  const VerifiedPackage package =
      VerifyPackage(SignedWithSandboxKey(PackageZip()), SandboxPublicHex());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ResetInstallFolder();
    const auto before = Snapshot(root_);
    const auto real = zip::OpenOutputFolder(root_.string());
    FaultyFolder faulty(*real, c.op, c.path);
    try {
      Unpack(package, faulty);
      ADD_FAILURE() << "no error";
    } catch (const UnpackError& e) {
      EXPECT_EQ(std::string(e.what()), "injected failure at " + c.path);
    }
    EXPECT_EQ(Snapshot(root_), before);
  }
}

// A program that holds its file open without sharing it (as Windows does for
// a running program) cannot be replaced; here a folder in the target's place
// stands in for it on the real disk: the move in is refused by the system.
TEST_F(UnpackTest, AFileTheSystemWillNotReplaceUndoesTheWholePackage) {
  fs::remove(root_ / "keep.txt");
  fs::create_directories(root_ / "empty.dat" / "inside");
  const auto before = Snapshot(root_);
  const auto folder = zip::OpenOutputFolder(root_.string());
  try {
    Unpack(VerifyPackage(SignedWithSandboxKey(PackageZip()), SandboxPublicHex()), *folder);
    ADD_FAILURE() << "no error";
  } catch (const UnpackError& e) {
    EXPECT_THAT(e.what(), HasSubstr("cannot move the file empty.dat.lumotmp to empty.dat ("));
  }
  EXPECT_EQ(Snapshot(root_), before);
}

}  // namespace
}  // namespace lumo::package

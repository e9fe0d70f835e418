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

// Forwards to the real folder and fails one chosen call, the way a file in
// use or a full disk would.
class FaultyFolder : public zip::OutputFolder {
 public:
  enum class Op { kCreateDirectories, kWriteTemp, kWrite, kClose, kReplace };

  FaultyFolder(zip::OutputFolder& real, Op op, std::string path)
      : real_(real), op_(op), path_(std::move(path)) {}

  void CreateDirectories(const std::string& relDir) override {
    Maybe(Op::kCreateDirectories, relDir);
    real_.CreateDirectories(relDir);
  }
  std::unique_ptr<zip::OutputFile> WriteTemp(const std::string& relPath) override {
    Maybe(Op::kWriteTemp, relPath);
    return std::make_unique<File>(*this, real_.WriteTemp(relPath), relPath);
  }
  void ReplaceFile(const std::string& relFrom, const std::string& relTo) override {
    Maybe(Op::kReplace, relTo);
    real_.ReplaceFile(relFrom, relTo);
  }
  void RemoveTemp(const std::string& relPath) noexcept override { real_.RemoveTemp(relPath); }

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

  void Maybe(Op op, const std::string& path) {
    if (op == op_ && path == path_) throw zip::OutputError("injected failure at " + path);
  }

  zip::OutputFolder& real_;
  Op op_;
  std::string path_;
};

TEST_F(UnpackTest, StopsAtTheFailingEntryAndKeepsItsOldFileWhole) {
  using Op = FaultyFolder::Op;
  struct Case {
    const char* label;
    Op op;
    std::string path;
  } cases[] = {
      {"temporary file cannot be created", Op::kWriteTemp, "res/skin.png.lumotmp"},
      {"write fails half-way", Op::kWrite, "res/skin.png.lumotmp"},
      {"close fails", Op::kClose, "res/skin.png.lumotmp"},
      {"target cannot be replaced (file in use)", Op::kReplace, "res/skin.png"},
      {"parent folder cannot be created", Op::kCreateDirectories, "res"},
  };
  const VerifiedPackage package =
      VerifyPackage(SignedWithSandboxKey(PackageZip()), SandboxPublicHex());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ResetInstallFolder();
    const auto real = zip::OpenOutputFolder(root_.string());
    FaultyFolder faulty(*real, c.op, c.path);
    try {
      Unpack(package, faulty);
      ADD_FAILURE() << "no error";
    } catch (const UnpackError& e) {
      EXPECT_THAT(e.what(), HasSubstr("injected failure at " + c.path));
    }
    // Entries before the failing one are written, the failing target holds
    // its old contents, later entries are not written, no temporary is left.
    const auto after = Snapshot(root_);
    EXPECT_EQ(after.at("LUMOLauncher.exe"), "new launcher new launcher");
    EXPECT_EQ(after.at("res/skin.png"), "old skin");
    EXPECT_EQ(after.count("res/new/deep.txt"), 0u);
    EXPECT_EQ(after.count("empty.dat"), 0u);
    EXPECT_EQ(after.count("res/skin.png.lumotmp"), 0u);
    EXPECT_EQ(after.size(), 4u);  // LUMOLauncher.exe, keep.txt, res, res/skin.png
  }
}

}  // namespace
}  // namespace lumo::package

// lumo-pack: the publisher's tool for update packages and deltas.
//
//   lumo-pack keygen KEYFILE          new key pair; writes the seed, prints the public key
//   lumo-pack public KEYFILE          prints the public key of the key file
//   lumo-pack sign [--version V] KEYFILE IN OUT
//                                     signs IN (any archive comment is replaced) into OUT;
//                                     warns when the updater would refuse the result or
//                                     an entry's data is damaged, with V also when the
//                                     launcher inside is not version V
//   lumo-pack verify PUBHEX FILE      exit 0 only when the updater would accept FILE and
//                                     every entry's data matches its size and CRC-32
//   lumo-pack delta KEYFILE OLD_DIR NEW_DIR OUT
//                                     the signed delta from the files of OLD_DIR to those of
//                                     NEW_DIR (every file below each, '/' paths), the versions
//                                     their LUMOLauncher.exe carry; refused unless NEW_DIR's is
//                                     above OLD_DIR's. Checked by applying it to OLD_DIR before
//                                     it is written; prints what changed
//   lumo-pack verify-delta PUBHEX DELTA OLD_DIR
//                                     exit 0 only when the updater would accept DELTA and,
//                                     applied to the files of OLD_DIR, it gives exactly the
//                                     files it lists
//   lumo-pack ini VERSION OUT         writes the version file "version=VERSION" CR LF
//   lumo-pack ini --key KEYFILE [--expires-days N] [--package V FILE [--delta FROM FILE]...]...
//                 [--candidate V PERCENT SALT] VERSION OUT
//                                     the same line, then signed lines (expires N days from
//                                     now, default 30; each package's size and SHA-256 and
//                                     those of its deltas; the candidate), then sig=
//   lumo-pack verify-ini FILE PUBHEX  exit 0 only when FILE's lines after the first are
//                                     signed by PUBHEX, well formed and not expired; prints them
//   lumo-pack version FILE.exe        prints the program's FileVersion (first translation),
//                                     as the updater reads it
//   lumo-pack stamp FILE.exe          prints the program's build stamp: build=release|sandbox,
//                                     commit=..., settings-sha256=... (cmake/LumoStamp.cmake)
//   lumo-pack sign-file KEYFILE FILE  writes FILE.sig, a detached signature of FILE
//   lumo-pack verify-file FILE PUBHEX exit 0 only when FILE.sig is FILE's signature by PUBHEX
//   lumo-pack health [OPTIONS] ACCESS_LOG...
//                                     each version's outcome from the reports in the host's
//                                     access logs; with --guard, whether the candidate fails
//                                     (exit 3), holds (0) or has too few reports yet (4).
//                                     See tools/pack/Health.h and docs/health.md
//
// Exit status: 0 success, 1 failure or refused package, 2 wrong usage.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "Common/VersionUtils.h"
#include "base/Lines.h"
#include "tools/pack/DeltaMaker.h"
#include "tools/pack/Health.h"
#include "tools/pack/PackTool.h"
#include "updater/package/Delta.h"
#include "updater/package/DottedVersion.h"
#include "updater/package/PackageVerifier.h"
#include "updater/package/PeVersion.h"
#include "updater/package/Sha256.h"
#include "updater/package/VersionFile.h"

namespace {

using lumo::pack::PackError;
using lumo::pack::ReadFile;

constexpr const char* kUsage =
    "usage:\n"
    "  lumo-pack keygen KEYFILE\n"
    "  lumo-pack public KEYFILE\n"
    "  lumo-pack sign [--version a.b.c.d] KEYFILE IN.zip OUT.zip\n"
    "  lumo-pack verify PUBHEX FILE.zip\n"
    "  lumo-pack delta KEYFILE OLD_DIR NEW_DIR OUT.zip\n"
    "  lumo-pack verify-delta PUBHEX DELTA.zip OLD_DIR\n"
    "  lumo-pack ini VERSION OUT.ini\n"
    "  lumo-pack ini --key KEYFILE [--expires-days N] [--package V FILE [--delta FROM "
    "FILE]...]...\n"
    "                [--candidate V PERCENT SALT] VERSION OUT.ini\n"
    "  lumo-pack verify-ini FILE.ini PUBHEX\n"
    "  lumo-pack version FILE.exe\n"
    "  lumo-pack stamp FILE.exe\n"
    "  lumo-pack sign-file KEYFILE FILE\n"
    "  lumo-pack verify-file FILE PUBHEX\n"
    "  lumo-pack health [--guard ...] [OPTIONS] ACCESS_LOG...  (lumo-pack health for its "
    "options)\n";

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw PackError("cannot write " + path);
}

// The key file is created only when it does not exist yet, readable by its owner only.
void WriteNewKeyFile(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
  if (fd < 0) throw PackError("cannot create " + path + ": " + std::strerror(errno));
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const bool closed = ::close(fd) == 0;
  if (!ok || !closed) {
    ::unlink(path.c_str());
    throw PackError("cannot write " + path);
  }
}

int PrintPublicKey(const lumo::pack::Seed& seed) {
  const auto pub = lumo::pack::PublicKeyOf(seed);
  std::cout << lumo::package::EncodeHex(pub.data(), pub.size()) << "\n";
  return 0;
}

int Keygen(const std::string& keyFile) {
  const lumo::pack::Seed seed = lumo::pack::GenerateSeed();
  WriteNewKeyFile(keyFile, lumo::pack::FormatSeed(seed));
  return PrintPublicKey(seed);
}

int Sign(const std::string& keyFile, const std::string& in, const std::string& out,
         const std::string& version) {
  const lumo::pack::Seed seed = lumo::pack::ParseSeed(ReadFile(keyFile));
  const auto pub = lumo::pack::PublicKeyOf(seed);
  const std::string pubHex = lumo::package::EncodeHex(pub.data(), pub.size());
  const std::string signedZip = lumo::pack::SignPackage(ReadFile(in), seed);
  // Run the updater's own checks. A package it would refuse is still written
  // (tests need such packages), with a warning the publisher cannot miss.
  try {
    lumo::package::CheckEntryData(lumo::package::VerifyPackage(signedZip, pubHex, version));
  } catch (const lumo::package::Failure& e) {
    if (e.Kind() != lumo::package::FailureKind::kRefused) throw;
    std::cerr << "lumo-pack: warning: the updater will refuse this package: " << e.what() << "\n";
  }
  WriteFile(out, signedZip);
  std::cout << "signed " << out << " for public key " << pubHex << "\n";
  return 0;
}

int Verify(const std::string& pubHex, const std::string& file) {
  try {
    const auto package = lumo::package::VerifyPackage(ReadFile(file), pubHex);
    lumo::package::CheckEntryData(package);
    size_t files = 0;
    uint64_t bytes = 0;
    for (const auto& entry : package.Entries()) {
      if (!entry.IsDirectory()) ++files;
      bytes += entry.uncompressedSize;
    }
    std::cout << "accepted: " << package.Entries().size() << " entries (" << files << " files, "
              << bytes << " bytes unpacked)\n";
    for (const auto& path : package.Paths())
      std::cout << "  " << (path.empty() ? "./" : path) << "\n";
    return 0;
  } catch (const lumo::package::Failure& e) {
    if (e.Kind() != lumo::package::FailureKind::kRefused) throw;
    std::cout << "refused: " << e.what() << "\n";
    return 1;
  }
}

int Ini(const std::string& version, const std::string& out) {
  WriteFile(out, lumo::pack::VersionFileText(version));
  return 0;
}

lumo::package::PublishedFile Published(const std::string& path) {
  const std::string bytes = ReadFile(path);
  return {bytes.size(), lumo::package::Sha256(bytes)};
}

int SignedIni(const std::vector<std::string>& args) {
  std::string keyFile;
  long days = 30;
  lumo::package::SignedLines lines;
  size_t i = 1;
  auto value = [&](size_t count) {
    if (i + count >= args.size())
      throw PackError(args[i] + " needs " + std::to_string(count) +
                      " value(s) before VERSION OUT.ini");
  };
  for (; i + 2 < args.size() && args[i].starts_with("--"); ++i) {
    const std::string& option = args[i];
    if (option == "--key") {
      value(1);
      keyFile = args[++i];
    } else if (option == "--expires-days") {
      value(1);
      days = std::strtol(args[++i].c_str(), nullptr, 10);
      if (days < 1 || days > 3650) throw PackError("--expires-days takes 1 to 3650");
    } else if (option == "--package") {
      value(2);
      lines.packages.push_back({args[i + 1], Published(args[i + 2]), {}});
      i += 2;
    } else if (option == "--delta") {
      value(2);
      if (lines.packages.empty()) throw PackError("--delta belongs to the --package before it");
      lines.packages.back().deltas.push_back({args[i + 1], Published(args[i + 2])});
      i += 2;
    } else if (option == "--candidate") {
      value(3);
      char* end = nullptr;
      const long percent = std::strtol(args[i + 2].c_str(), &end, 10);
      if (args[i + 2].empty() || *end != '\0') throw PackError("--candidate's percent is a number");
      lines.candidate =
          lumo::package::Candidate{args[i + 1], static_cast<int>(percent), args[i + 3]};
      i += 3;
    } else {
      throw PackError("unknown option " + option);
    }
  }
  if (keyFile.empty()) throw PackError("signed lines need --key KEYFILE");
  if (i + 2 != args.size()) throw PackError("expected VERSION OUT.ini after the options");
  lines.expires = static_cast<int64_t>(std::time(nullptr)) + days * 86400;
  const lumo::pack::Seed seed = lumo::pack::ParseSeed(ReadFile(keyFile));
  WriteFile(args[i + 1], lumo::pack::SignedVersionFileText(args[i], lines, seed));
  return 0;
}

int VerifyIni(const std::string& file, const std::string& pubHex) {
  const std::string bytes = ReadFile(file);
  try {
    // Line 1 as the updater splits it; the signed lines begin after its line end.
    lumo::LineReader reader(bytes, lumo::LineEnds::kCrOrLf);
    const std::string_view first = reader.Next().value_or("");
    const auto lines =
        lumo::package::ReadSignedLines(bytes, reader.Offset(), pubHex, std::time(nullptr), 0);
    std::cout << "accepted: " << first << "\n";
    if (!lines) {
      std::cout << "  no lines after the first\n";
      return 0;
    }
    std::cout << "  expires " << lumo::package::FormatUtcMinutes(lines->expires) << "\n";
    for (const auto& offer : lines->packages) {
      std::cout << "  package " << offer.version << " " << offer.file.size << " bytes\n";
      for (const auto& delta : offer.deltas) {
        std::cout << "    delta from " << delta.fromVersion << " " << delta.file.size << " bytes\n";
      }
    }
    if (const auto& c = lines->candidate) {
      std::cout << "  candidate " << c->version << " for " << c->percent << " % (salt " << c->salt
                << ")\n";
    }
    return 0;
  } catch (const lumo::package::Failure& e) {
    if (e.Kind() != lumo::package::FailureKind::kRefused) throw;
    std::cout << "refused: " << e.what() << "\n";
    return 1;
  }
}

// The FileVersion (first translation) of the program `exe`, named `name`.
std::string ProgramVersion(const std::string& exe, const std::string& name) {
  const auto version = lumo::FirstTranslationFileVersion(*lumo::package::ReadPeVersionBlock(exe));
  if (!version) throw PackError(name + " has no FileVersion under its first translation");
  return *version;
}

int Version(const std::string& exe) {
  std::cout << ProgramVersion(ReadFile(exe), exe) << "\n";
  return 0;
}

// The version (a.b.c.d) of the launcher in `files`, the files of `folder`.
std::string FolderVersion(const lumo::pack::FileTree& files, const std::string& folder) {
  const std::string launcher(lumo::package::kLauncherExe);
  const auto exe = files.find(launcher);
  if (exe == files.end()) throw PackError(folder + " holds no " + launcher);
  const std::string version = ProgramVersion(exe->second, folder + "/" + launcher);
  if (!lumo::package::ParseDottedVersion(version)) {
    throw PackError(folder + "/" + launcher + " is version \"" + version + "\", not a.b.c.d");
  }
  return version;
}

// The new files `delta` makes of `oldFiles`, as the updater applies it.
std::vector<lumo::package::InstallFile> ApplyTo(const lumo::package::VerifiedDelta& delta,
                                                const lumo::pack::FileTree& oldFiles) {
  return lumo::package::ApplyDelta(delta, [&](const std::string& path) {
    const auto file = oldFiles.find(path);
    return file == oldFiles.end() ? std::nullopt : std::optional<std::string>(file->second);
  });
}

// "N changed, N new, N same" of the delta's index.
std::string DeltaCounts(const lumo::package::DeltaIndex& index) {
  size_t changed = 0, added = 0;
  for (const auto& file : index.files) {
    if (!file.before) {
      ++added;
    } else if (file.Patched()) {
      ++changed;
    }
  }
  return std::to_string(changed) + " changed, " + std::to_string(added) + " new, " +
         std::to_string(index.files.size() - changed - added) + " same";
}

int Delta(const std::string& keyFile, const std::string& oldDir, const std::string& newDir,
          const std::string& out) {
  const lumo::pack::Seed seed = lumo::pack::ParseSeed(ReadFile(keyFile));
  const auto pub = lumo::pack::PublicKeyOf(seed);
  const lumo::pack::FileTree oldFiles = lumo::pack::ReadFileTree(oldDir);
  const lumo::pack::FileTree newFiles = lumo::pack::ReadFileTree(newDir);
  const std::string from = FolderVersion(oldFiles, oldDir);
  const std::string to = FolderVersion(newFiles, newDir);
  if (!lumo::package::VersionAbove(to, from)) {
    throw PackError("the new version " + to + " (" + newDir + ") is not above the old " + from +
                    " (" + oldDir + ")");
  }
  const std::string delta =
      lumo::pack::SignPackage(lumo::pack::MakeDelta(oldFiles, newFiles, from, to), seed);
  // The updater's own checks, on the old files: a delta it would refuse is not written.
  const auto verified =
      lumo::package::VerifyDelta(delta, lumo::package::EncodeHex(pub.data(), pub.size()));
  uint64_t patchedBytes = 0;
  for (const auto& file : ApplyTo(verified, oldFiles)) patchedBytes += file.contents.size();
  WriteFile(out, delta);
  std::cout << "delta " << from << " -> " << to << ": " << DeltaCounts(verified.Index()) << "; "
            << delta.size() << " bytes for " << patchedBytes << " bytes of new and changed files\n";
  return 0;
}

int VerifyDelta(const std::string& pubHex, const std::string& file, const std::string& oldDir) {
  try {
    const auto delta = lumo::package::VerifyDelta(ReadFile(file), pubHex);
    ApplyTo(delta, lumo::pack::ReadFileTree(oldDir));
    std::cout << "accepted: delta " << delta.Index().from << " -> " << delta.Index().to << " ("
              << DeltaCounts(delta.Index()) << ") applies to " << oldDir << "\n";
    return 0;
  } catch (const lumo::package::Failure& e) {
    if (e.Kind() != lumo::package::FailureKind::kRefused) throw;
    std::cout << "refused: " << e.what() << "\n";
    return 1;
  }
}

// The stamp's values in the version resource, by the names the output gives them.
int Stamp(const std::string& exe) {
  const auto block = lumo::package::ReadPeVersionBlock(ReadFile(exe));
  for (const auto& [value, shown] : {std::pair{"LumoBuild", "build"},
                                     {"LumoCommit", "commit"},
                                     {"LumoSettingsSHA256", "settings-sha256"}}) {
    const auto text = lumo::FirstTranslationString(*block, value);
    if (!text) throw PackError(exe + " has no build stamp (no " + value + " in its version)");
    std::cout << shown << "=" << *text << "\n";
  }
  return 0;
}

int SignFile(const std::string& keyFile, const std::string& file) {
  const lumo::pack::Seed seed = lumo::pack::ParseSeed(ReadFile(keyFile));
  WriteFile(file + ".sig", lumo::pack::SignFile(ReadFile(file), seed));
  std::cout << "signed " << file << " into " << file << ".sig\n";
  return 0;
}

int VerifyFile(const std::string& file, const std::string& pubHex) {
  try {
    lumo::pack::VerifyFile(ReadFile(file), ReadFile(file + ".sig"), pubHex);
  } catch (const PackError& e) {
    std::cout << "refused: " << file << ".sig: " << e.what() << "\n";
    return 1;
  }
  std::cout << "accepted: " << file << " is signed by " << pubHex << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const std::string command = args.empty() ? "" : args[0];
  if (command == "health") {
    return lumo::pack::health::RunHealthCommand({args.begin() + 1, args.end()}, std::cout,
                                                std::cerr);
  }
  try {
    if (command == "keygen" && args.size() == 2) return Keygen(args[1]);
    if (command == "public" && args.size() == 2) {
      return PrintPublicKey(lumo::pack::ParseSeed(ReadFile(args[1])));
    }
    if (command == "sign" && args.size() == 4) return Sign(args[1], args[2], args[3], "");
    if (command == "sign" && args.size() == 6 && args[1] == "--version") {
      lumo::pack::VersionFileText(args[2]);  // refuses what is not a.b.c.d
      return Sign(args[3], args[4], args[5], args[2]);
    }
    if (command == "verify" && args.size() == 3) return Verify(args[1], args[2]);
    if (command == "delta" && args.size() == 5) return Delta(args[1], args[2], args[3], args[4]);
    if (command == "verify-delta" && args.size() == 4) {
      return VerifyDelta(args[1], args[2], args[3]);
    }
    if (command == "ini" && args.size() == 3) return Ini(args[1], args[2]);
    if (command == "ini" && args.size() > 3) return SignedIni(args);
    if (command == "verify-ini" && args.size() == 3) return VerifyIni(args[1], args[2]);
    if (command == "version" && args.size() == 2) return Version(args[1]);
    if (command == "stamp" && args.size() == 2) return Stamp(args[1]);
    if (command == "sign-file" && args.size() == 3) return SignFile(args[1], args[2]);
    if (command == "verify-file" && args.size() == 3) return VerifyFile(args[1], args[2]);
  } catch (const std::exception& e) {
    std::cerr << "lumo-pack: " << e.what() << "\n";
    return 1;
  }
  std::cerr << kUsage;
  return 2;
}

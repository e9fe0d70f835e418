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
//                 [--candidate V PERCENT SALT] [--live LIVE.ini] [--held DIR] VERSION OUT
//                                     the same line, then signed lines (expires N days from
//                                     now, default 30; a serial; each package's size and
//                                     SHA-256 and those of its deltas; the candidate), then
//                                     sig=. With --live, the file that replaces LIVE.ini (signed
//                                     by KEYFILE): its serial above LIVE's, its withdrawn=
//                                     carried, a withdrawn version refused. With --held and a
//                                     candidate, DIR/pause/lz_launcher.ini and
//                                     DIR/withdraw/lz_launcher.ini, signed in advance
//   lumo-pack verify-ini FILE PUBHEX  exit 0 only when FILE's lines after the first are
//                                     signed by PUBHEX, well formed and not expired; prints
//                                     them, the days left (a warning under 7) and what a PC
//                                     in each range of buckets does
//   lumo-pack steer KEYFILE LIVE.ini OUT_DIR [--expires-days N] ACTION
//                                     restates the live version file without a build, into
//                                     the new folder OUT_DIR: lz_launcher.ini, the held pause
//                                     and withdrawal files, STEERING.txt and its .sig (what
//                                     changed), and what the action publishes. ACTION is
//                                       renew               the same lines, a new expiry
//                                       percent N           the candidate for N % (1-100)
//                                       pause               the candidate at 0 %
//                                       finish RELEASE      the candidate becomes line 1;
//                                                           lz_launcher.zip is its package
//                                                           from its release folder
//                                       add-delta RELEASE FROM_RELEASE
//                                                           a delta to RELEASE's version
//                                                           (the candidate, else line 1)
//                                                           from FROM_RELEASE's
//   lumo-pack version FILE.exe        prints the program's FileVersion (first translation),
//                                     as the updater reads it
//   lumo-pack stamp FILE.exe          prints the program's build stamp: build=release|sandbox,
//                                     commit=..., settings-sha256=..., tree=clean|changes
//                                     (cmake/LumoStamp.cmake)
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
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "Common/VersionUtils.h"
#include "base/Decimal.h"
#include "base/Lines.h"
#include "tools/pack/DeltaMaker.h"
#include "tools/pack/Health.h"
#include "tools/pack/PackTool.h"
#include "tools/pack/Steering.h"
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
    "                [--candidate V PERCENT SALT] [--live LIVE.ini] [--held DIR] VERSION "
    "OUT.ini\n"
    "  lumo-pack verify-ini FILE.ini PUBHEX\n"
    "  lumo-pack steer KEYFILE LIVE.ini OUT_DIR [--expires-days N]\n"
    "                renew | percent N | pause | finish RELEASE_DIR |\n"
    "                add-delta RELEASE_DIR FROM_RELEASE_DIR\n"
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

std::string PublicHexOf(const lumo::pack::Seed& seed) {
  const auto pub = lumo::pack::PublicKeyOf(seed);
  return lumo::package::EncodeHex(pub.data(), pub.size());
}

long ExpiresDays(const std::string& text) {
  const std::optional<uint64_t> days = lumo::ParseDecimal(text, 3650);
  if (!days || *days < 1) throw PackError("--expires-days takes 1 to 3650");
  return static_cast<long>(*days);
}

// The folder `path` made with its parents.
void MakeFolders(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) throw PackError("cannot make " + path + ": " + error.message());
}

// The held files beside a version file: pause/ and withdraw/ under `folder`.
void WriteHeld(const std::string& folder, const lumo::pack::VersionFiles& files) {
  if (!files.pauseFile || !files.withdrawalFile) return;
  MakeFolders(folder + "/pause");
  MakeFolders(folder + "/withdraw");
  WriteFile(folder + "/pause/lz_launcher.ini", *files.pauseFile);
  WriteFile(folder + "/withdraw/lz_launcher.ini", *files.withdrawalFile);
}

int SignedIni(const std::vector<std::string>& args) {
  std::string keyFile, liveFile, heldFolder;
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
      days = ExpiresDays(args[++i]);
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
      const std::optional<uint64_t> percent = lumo::ParseDecimal(args[i + 2], INT32_MAX);
      if (!percent) throw PackError("--candidate's percent is a number");
      lines.candidate =
          lumo::package::Candidate{args[i + 1], static_cast<int>(*percent), args[i + 3]};
      i += 3;
    } else if (option == "--live") {
      value(1);
      liveFile = args[++i];
    } else if (option == "--held") {
      value(1);
      heldFolder = args[++i];
    } else {
      throw PackError("unknown option " + option);
    }
  }
  if (keyFile.empty()) throw PackError("signed lines need --key KEYFILE");
  if (i + 2 != args.size()) throw PackError("expected VERSION OUT.ini after the options");
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  lines.expires = now + days * 86400;
  const lumo::pack::Seed seed = lumo::pack::ParseSeed(ReadFile(keyFile));
  std::optional<lumo::pack::LiveFile> live;
  if (!liveFile.empty()) live = lumo::pack::ReadLiveFile(ReadFile(liveFile), PublicHexOf(seed));
  const lumo::pack::VersionFiles files =
      lumo::pack::SignVersionFiles(args[i], lines, live ? &*live : nullptr, now, seed);
  WriteFile(args[i + 1], files.versionFile);
  if (!heldFolder.empty()) WriteHeld(heldFolder, files);
  return 0;
}

// The signed lines as verify-ini and steer print them.
void PrintLines(const std::string& line1, const lumo::package::SignedLines& lines, int64_t now) {
  std::cout << "  " << lumo::pack::DescribeExpiry(lines.expires, now) << "\n";
  std::cout << "  serial " << (lines.serial ? std::to_string(*lines.serial) : "none") << "\n";
  for (const auto& offer : lines.packages) {
    std::cout << "  package " << offer.version << " " << offer.file.size << " bytes\n";
    for (const auto& delta : offer.deltas) {
      std::cout << "    delta from " << delta.fromVersion << " " << delta.file.size << " bytes\n";
    }
  }
  if (const auto& c = lines.candidate) {
    std::cout << "  candidate " << c->version << " for " << c->percent << " % (salt " << c->salt
              << ")\n";
  }
  std::cout << "what a PC does:\n";
  std::string buckets = lumo::pack::DescribeBuckets(line1, &lines);
  for (size_t at = 0; at < buckets.size();) {
    const size_t end = buckets.find('\n', at);
    std::cout << "  " << buckets.substr(at, end - at) << "\n";
    at = end + 1;
  }
}

int VerifyIni(const std::string& file, const std::string& pubHex) {
  const std::string bytes = ReadFile(file);
  try {
    // Line 1 as the updater splits it; the signed lines begin after its line end.
    lumo::LineReader reader(bytes, lumo::LineEnds::kCrOrLf);
    const std::string_view first = reader.Next().value_or("");
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    const auto lines = lumo::package::ReadSignedLines(bytes, reader.Offset(), pubHex, now, 0);
    std::cout << "accepted: " << first << "\n";
    if (!lines) {
      std::cout << "  no lines after the first\n";
      return 0;
    }
    PrintLines(lumo::pack::ReadLiveFile(bytes, pubHex).line1, *lines, now);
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
                                     {"LumoSettingsSHA256", "settings-sha256"},
                                     {"LumoTree", "tree"}}) {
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

// The bytes of `path` in a release folder, checked against the live file's line for them.
std::string PublishedBytes(const std::string& path, const lumo::package::PublishedFile& line) {
  const std::string bytes = ReadFile(path);
  if (bytes.size() != line.size || lumo::package::Sha256(bytes) != line.sha256) {
    throw PackError(path + " is not the file the live version file names (size " +
                    std::to_string(line.size) + ", SHA-256 " +
                    lumo::package::Sha256Hex(line.sha256) + ")");
  }
  return bytes;
}

// One line of the record about a file: its line 1, serial, candidate and expiry.
std::string Summary(const lumo::pack::LiveFile& file) {
  std::string out = "line 1 " + file.line1;
  if (!file.lines) return out + ", no signed lines";
  const auto& lines = *file.lines;
  out += ", serial " + (lines.serial ? std::to_string(*lines.serial) : std::string("none"));
  if (lines.candidate) {
    out += ", candidate " + lines.candidate->version + " for " +
           std::to_string(lines.candidate->percent) + " %";
  }
  if (lines.withdrawn) out += ", withdrawn " + *lines.withdrawn;
  return out + ", expires " + lumo::package::FormatUtcMinutes(lines.expires);
}

int Steer(const std::vector<std::string>& args) {
  using Action = lumo::pack::SteerRequest::Action;
  const std::string& keyFile = args[1];
  const std::string& liveFile = args[2];
  const std::string& out = args[3];
  size_t i = 4;
  long days = 30;
  if (i + 1 < args.size() && args[i] == "--expires-days") {
    days = ExpiresDays(args[i + 1]);
    i += 2;
  }
  const std::vector<std::string> action(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  auto is = [&](const char* name, size_t values) {
    return action.size() == values + 1 && action[0] == name;
  };
  if (!(is("renew", 0) || is("percent", 1) || is("pause", 0) || is("finish", 1) ||
        is("add-delta", 2))) {
    throw PackError(
        "expected the action: renew, percent N, pause, finish RELEASE_DIR or "
        "add-delta RELEASE_DIR FROM_RELEASE_DIR");
  }
  const lumo::pack::Seed seed = lumo::pack::ParseSeed(ReadFile(keyFile));
  const std::string pubHex = PublicHexOf(seed);
  const lumo::pack::LiveFile live = lumo::pack::ReadLiveFile(ReadFile(liveFile), pubHex);
  if (std::filesystem::exists(out) && !std::filesystem::is_empty(out)) {
    throw PackError(out + " is not empty: each steering run writes a new folder");
  }
  const int64_t now = static_cast<int64_t>(std::time(nullptr));

  lumo::pack::SteerRequest request;
  std::vector<std::pair<std::string, std::string>> published;  // name in OUT_DIR, bytes
  const std::string top = lumo::pack::TopVersion(live);
  const lumo::package::PackageOffer* offer = live.lines ? live.lines->PackageOf(top) : nullptr;
  if (action[0] == "renew") {
    request.action = Action::kRenew;
  } else if (action[0] == "pause") {
    request.action = Action::kPause;
  } else if (action[0] == "percent") {
    request.action = Action::kPercent;
    const auto percent = lumo::ParseDecimal(action[1], 100);
    if (!percent) throw PackError("percent takes 1 to 100");
    request.percent = static_cast<int>(*percent);
  } else if (!offer) {
    throw PackError("the live version file has no package line for " + top);
  } else if (action[0] == "finish") {
    request.action = Action::kFinish;
    // The fixed address's package: the candidate's, byte for byte.
    std::string bytes = PublishedBytes(action[1] + "/v/" + top + "/lz_launcher.zip", offer->file);
    published.emplace_back("lz_launcher.zip", std::move(bytes));
  } else {
    request.action = Action::kAddDelta;
    PublishedBytes(action[1] + "/v/" + top + "/lz_launcher.zip", offer->file);
    const lumo::pack::FileTree newFiles = lumo::pack::ReadFileTree(action[1] + "/programs");
    const lumo::pack::FileTree oldFiles = lumo::pack::ReadFileTree(action[2] + "/programs");
    if (FolderVersion(newFiles, action[1] + "/programs") != top) {
      throw PackError(action[1] + "/programs is not version " + top);
    }
    const std::string from = FolderVersion(oldFiles, action[2] + "/programs");
    const std::string name = "v/" + top + "/from-" + from + ".zip";
    // A delta the release folder holds already was published with it: taken as it is.
    std::string delta;
    if (std::filesystem::exists(action[1] + "/" + name)) {
      delta = ReadFile(action[1] + "/" + name);
    } else {
      delta = lumo::pack::SignPackage(lumo::pack::MakeDelta(oldFiles, newFiles, from, top), seed);
    }
    try {
      ApplyTo(lumo::package::VerifyDelta(delta, pubHex), oldFiles);
    } catch (const lumo::package::Failure& e) {
      throw PackError("the delta from " + from + " is not accepted: " + e.what());
    }
    request.delta = {from, {delta.size(), lumo::package::Sha256(delta)}};
    published.emplace_back(name, std::move(delta));
  }

  auto [line1, lines] = lumo::pack::Steer(live, request, now + days * 86400);
  const lumo::pack::VersionFiles files =
      lumo::pack::SignVersionFiles(line1, lines, &live, now, seed);
  // What the updater reads, read back as it does.
  try {
    lumo::package::ReadSignedLines(files.versionFile, lumo::package::LinesStart(files.versionFile),
                                   pubHex, now, 0);
  } catch (const lumo::package::Failure& e) {
    throw PackError(std::string("the new version file is not accepted: ") + e.what());
  }
  const lumo::pack::LiveFile after = lumo::pack::ReadLiveFile(files.versionFile, pubHex);

  MakeFolders(out);
  published.emplace_back("lz_launcher.ini", files.versionFile);
  if (files.pauseFile) {
    published.emplace_back("pause/lz_launcher.ini", *files.pauseFile);
    published.emplace_back("withdraw/lz_launcher.ini", *files.withdrawalFile);
  }
  std::string record = "# LUMO Zone steering: " + action[0];
  for (size_t a = 1; a < action.size(); ++a) record += " " + action[a];
  record += "\n# made " + lumo::package::FormatUtcMinutes(now) + "\n";
  record += "# before: " + Summary(live) + "\n";
  record += "# after:  " + Summary(after) + "\n";
  record += "# what a PC does:\n";
  const std::string buckets = lumo::pack::DescribeBuckets(after.line1, &*after.lines);
  for (size_t at = 0; at < buckets.size();) {
    const size_t end = buckets.find('\n', at);
    record += "#   " + buckets.substr(at, end - at) + "\n";
    at = end + 1;
  }
  record += "# SHA-256 of each file (sha256sum -c STEERING.txt):\n";
  for (const auto& [name, bytes] : published) {
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos) MakeFolders(out + "/" + name.substr(0, slash));
    WriteFile(out + "/" + name, bytes);
    record += lumo::package::Sha256Hex(lumo::package::Sha256(bytes)) + "  " + name + "\n";
  }
  WriteFile(out + "/STEERING.txt", record);
  WriteFile(out + "/STEERING.txt.sig", lumo::pack::SignFile(record, seed));
  std::cout << record;
  std::cout << lumo::pack::DescribeExpiry(after.lines->expires, now) << "\n";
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
    if (command == "steer" && args.size() >= 5) return Steer(args);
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

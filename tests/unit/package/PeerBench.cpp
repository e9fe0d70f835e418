// The package path against what a user would otherwise pick, on one 20 MiB
// package: checking and unpacking it against a raw zlib inflate with CRC-32 of
// every entry (the least any unpacker must do), and the Ed25519 signature
// against libsodium's. Run by hand through tests/unit/gfx/peer_ratios.py:
//   peer_ratios.py build/native/tests/package_peer_bench
#include <benchmark/benchmark.h>
#include <sodium.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "ZipBuilder.h"
#include "fake/FakeClock.h"
#include "fake/FakePlatform.h"
#include "updater/package/Ed25519.h"
#include "updater/package/PackageTesting.h"
#include "updater/package/PackageUnpacker.h"
#include "zip/OutputFolder.h"

namespace lumo::package {
namespace {

// Program-like contents: runs and a small alphabet, so that the entries
// deflate to about half their size as executables and resources do.
std::string Contents(size_t size, uint32_t seed) {
  std::string bytes;
  bytes.reserve(size);
  uint32_t x = seed;
  while (bytes.size() < size) {
    x = x * 1103515245u + 12345u;
    const char c = static_cast<char>((x >> 16) & 0x3F);
    const size_t run = (x >> 28) % 4 + 1;
    for (size_t i = 0; i < run && bytes.size() < size; ++i) bytes += c;
  }
  return bytes;
}

struct Package {
  std::vector<ziptest::EntrySpec> entries;
  std::string archive;
  ziptest::Layout layout;  // where each entry's local header lies
};

// A launcher-sized file, a few resource files and many small ones, about
// 20 MiB once deflated.
const Package& ThePackage() {
  static const Package package = [] {
    Package p;
    p.entries.push_back({.name = "LUMOLauncher.exe", .data = Contents(8u << 20, 1)});
    for (uint32_t i = 0; i < 4; ++i) {
      p.entries.push_back(
          {.name = "res/big" + std::to_string(i) + ".dat", .data = Contents(6u << 20, 10 + i)});
    }
    for (uint32_t i = 0; i < 64; ++i) {
      p.entries.push_back({.name = "res/small/" + std::to_string(i) + ".bin",
                           .data = Contents(128u << 10, 100 + i)});
    }
    p.archive = ziptest::BuildZip(p.entries, "", &p.layout);
    return p;
  }();
  return package;
}

void SetBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * ThePackage().archive.size()));
}

// The baseline: inflate every entry into a buffer of its size with zlib and
// take its CRC-32, the package already in memory.
void BM_RawInflateCrc(benchmark::State& state) {
  const Package& p = ThePackage();
  for (auto _ : state) {
    for (size_t i = 0; i < p.entries.size(); ++i) {
      const ziptest::EntrySpec& e = p.entries[i];
      const size_t at = p.layout.local[i];
      // Local header: 30 bytes, the name, no extra field.
      const size_t dataAt = at + 30 + e.name.size();
      const uint32_t csize = ziptest::Get32(p.archive, at + 18);
      std::string out(e.data.size(), '\0');
      z_stream z{};
      inflateInit2(&z, -MAX_WBITS);
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(p.archive.data() + dataAt));
      z.avail_in = csize;
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = static_cast<uInt>(out.size());
      if (inflate(&z, Z_FINISH) != Z_STREAM_END) state.SkipWithError("inflate");
      inflateEnd(&z);
      benchmark::DoNotOptimize(
          crc32(0, reinterpret_cast<const Bytef*>(out.data()), static_cast<uInt>(out.size())));
    }
  }
  SetBytes(state);
}

// Every check made after the signature: layout, names, each entry inflated
// and its CRC compared, the launcher kept in memory.
void BM_CheckOurs(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(VerifyUnsignedArchiveForTesting(ThePackage().archive, {}));
  }
  SetBytes(state);
}

// Staging, CRC-checking and moving every file of a checked package into an
// install folder of the in-memory file system.
void BM_UnpackOurs(benchmark::State& state) {
  const VerifiedPackage package = VerifyUnsignedArchiveForTesting(ThePackage().archive, {});
  fake::FakeClock clock;
  for (auto _ : state) {
    fake::FakeFileSystem files(clock);
    files.CreateDirectories("C:\\LUMO");
    const auto folder = zip::OpenOutputFolder(files, "C:\\LUMO");
    benchmark::DoNotOptimize(Unpack(package, *folder));
  }
  SetBytes(state);
}

const Seed kSeed = {7, 1, 2, 3};

void BM_VerifyOurs(benchmark::State& state) {
  const std::string& message = ThePackage().archive;
  const PublicKey key = Ed25519PublicKey(kSeed);
  const Signature signature = SignEd25519(kSeed, message);
  for (auto _ : state) {
    if (!VerifyEd25519(key, message, signature)) state.SkipWithError("not verified");
  }
  SetBytes(state);
}

// libsodium's key pair for kSeed; null when the library cannot start.
struct SodiumKey {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
};
const SodiumKey* TheSodiumKey() {
  static const std::optional<SodiumKey> key = []() -> std::optional<SodiumKey> {
    SodiumKey k;
    if (sodium_init() < 0 || crypto_sign_seed_keypair(k.pk, k.sk, kSeed.data()) != 0) return {};
    return k;
  }();
  return key ? &*key : nullptr;
}

void BM_VerifySodium(benchmark::State& state) {
  const std::string& message = ThePackage().archive;
  const SodiumKey* key = TheSodiumKey();
  if (!key) return state.SkipWithError("libsodium");
  // The same key and message give the same signature: ours is what is checked.
  const Signature signature = SignEd25519(kSeed, message);
  for (auto _ : state) {
    if (crypto_sign_verify_detached(signature.data(),
                                    reinterpret_cast<const unsigned char*>(message.data()),
                                    message.size(), key->pk) != 0) {
      state.SkipWithError("not verified");
    }
  }
  SetBytes(state);
}

void BM_SignOurs(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(SignEd25519(kSeed, ThePackage().archive));
  SetBytes(state);
}

void BM_SignSodium(benchmark::State& state) {
  const std::string& message = ThePackage().archive;
  const SodiumKey* key = TheSodiumKey();
  if (!key) return state.SkipWithError("libsodium");
  Signature signature;
  for (auto _ : state) {
    crypto_sign_detached(signature.data(), nullptr,
                         reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         key->sk);
    benchmark::DoNotOptimize(signature);
  }
  if (signature != SignEd25519(kSeed, message)) state.SkipWithError("signatures differ");
  SetBytes(state);
}

// Names in the form peer_ratios.py pairs: BM_<Kind>Ours against
// BM_<Kind><Peer>, one case each.
BENCHMARK(BM_CheckOurs)->Name("BM_CheckOurs/20MiB")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawInflateCrc)->Name("BM_CheckZlibCrc/20MiB")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnpackOurs)->Name("BM_UnpackOurs/20MiB")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawInflateCrc)->Name("BM_UnpackZlibCrc/20MiB")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerifyOurs)->Name("BM_VerifyOurs/20MiB")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerifySodium)->Name("BM_VerifySodium/20MiB")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SignOurs)->Name("BM_SignOurs/20MiB")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SignSodium)->Name("BM_SignSodium/20MiB")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lumo::package

// The package is built before the first benchmark, so that none counts it.
int main(int argc, char** argv) {
  const auto& package = lumo::package::ThePackage();
  size_t unpacked = 0;
  for (const auto& e : package.entries) unpacked += e.data.size();
  std::fprintf(stderr, "package: %zu bytes, %zu entries, %zu bytes unpacked\n",
               package.archive.size(), package.entries.size(), unpacked);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

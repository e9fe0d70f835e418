// The package path against what a user would otherwise pick. Installing a
// package (the check made before the launcher is ended, then the unpacking,
// together and apart) against one raw inflate with CRC-32 of every entry by
// zlib (the least an unpacker on zlib must do) and against the floor of any
// install: libdeflate's inflate with CRC-32 of every entry plus the SHA-512
// pass over the whole package that the Ed25519 check cannot skip; and the
// Ed25519 signature against libsodium's.
//
// Packages: a generated one of 20 MiB, and the archives named in
// LUMO_BENCH_PACKAGES (paths separated by ':'), as ordinary archivers wrote
// them from real files (make_real_packages.sh). Each is signed here with the
// bench's key. Run by hand through bench/gfx/peer_ratios.py:
//   LUMO_BENCH_PACKAGES=... peer_ratios.py build/native/bench/package_peer_bench
#include <benchmark/benchmark.h>
#include <gcrypt.h>
#include <libdeflate.h>
#include <sodium.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "fake/FakeClock.h"
#include "fake/FakePlatform.h"
#include "platform/zip/ZipBuilder.h"
#include "tools/pack/PackTool.h"
#include "updater/package/Ed25519.h"
#include "updater/package/OutputFolder.h"
#include "updater/package/PackageUnpacker.h"

namespace lumo::package {
namespace {

const Seed kSeed = {7, 1, 2, 3};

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

// A launcher-sized file, a few resource files and many small ones, about
// 20 MiB once deflated.
std::string GeneratedArchive() {
  std::vector<ziptest::EntrySpec> entries;
  entries.push_back({.name = "LUMOLauncher.exe", .data = Contents(8u << 20, 1)});
  for (uint32_t i = 0; i < 4; ++i) {
    entries.push_back(
        {.name = "res/big" + std::to_string(i) + ".dat", .data = Contents(6u << 20, 10 + i)});
  }
  for (uint32_t i = 0; i < 64; ++i) {
    entries.push_back(
        {.name = "res/small/" + std::to_string(i) + ".bin", .data = Contents(128u << 10, 100 + i)});
  }
  return ziptest::BuildZip(entries);
}

struct Package {
  std::string name;           // the benchmark case
  std::string archive;        // as written, unsigned
  std::string signedArchive;  // signed with kSeed
  std::vector<zip::Entry> entries;
  uint64_t unpacked = 0;
  size_t largest = 0;  // the largest entry, unpacked
};

Package MakePackage(std::string name, std::string archive) {
  Package p;
  p.name = std::move(name);
  p.archive = std::move(archive);
  p.signedArchive = pack::SignPackage(p.archive, kSeed);
  p.entries = zip::ZipReader(p.archive).Entries();
  for (const zip::Entry& e : p.entries) {
    p.unpacked += e.uncompressedSize;
    p.largest = std::max<size_t>(p.largest, e.uncompressedSize);
  }
  return p;
}

std::string KeyHex() {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t b : Ed25519PublicKey(kSeed)) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 0xF];
  }
  return hex;
}

void SetBytes(benchmark::State& state, const Package& p) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.archive.size()));
}

std::string_view DataOf(const Package& p, const zip::Entry& e) {
  return std::string_view(p.archive).substr(e.dataOffset, e.compressedSize);
}

// The baselines: every entry inflated into one buffer of the largest entry's
// size and its CRC-32 taken, the package already in memory and parsed.
void BM_RawZlibCrc(benchmark::State& state, const Package* p) {
  std::vector<char> out(std::max<size_t>(p->largest, 1));
  z_stream z{};
  inflateInit2(&z, -MAX_WBITS);
  for (auto _ : state) {
    for (const zip::Entry& e : p->entries) {
      const std::string_view data = DataOf(*p, e);
      if (e.method == 0) {
        std::memcpy(out.data(), data.data(), data.size());
      } else {
        inflateReset(&z);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        z.avail_in = static_cast<uInt>(data.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(e.uncompressedSize);
        if (inflate(&z, Z_FINISH) != Z_STREAM_END) state.SkipWithError("inflate");
      }
      if (crc32(0, reinterpret_cast<const Bytef*>(out.data()), e.uncompressedSize) != e.crc32) {
        state.SkipWithError("crc");
      }
    }
  }
  inflateEnd(&z);
  SetBytes(state, *p);
}

// The floor of an install: what no install that checks its package can
// skip. The signature's SHA-512 pass over the signed bytes (the package but
// its comment, as long as the unsigned archive), by the libgcrypt the check
// uses, then every entry inflated by libdeflate with its CRC-32.
void BM_FloorLibdeflateCrcSha512(benchmark::State& state, const Package* p) {
  InitCrypto();
  std::vector<char> out(std::max<size_t>(p->largest, 1));
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  unsigned char digest[64];
  for (auto _ : state) {
    gcry_md_hash_buffer(GCRY_MD_SHA512, digest, p->archive.data(), p->archive.size());
    benchmark::DoNotOptimize(digest);
    for (const zip::Entry& e : p->entries) {
      const std::string_view data = DataOf(*p, e);
      if (e.method == 0) {
        std::memcpy(out.data(), data.data(), data.size());
      } else if (libdeflate_deflate_decompress(d, data.data(), data.size(), out.data(),
                                               e.uncompressedSize, nullptr) != LIBDEFLATE_SUCCESS) {
        state.SkipWithError("inflate");
      }
      if (libdeflate_crc32(0, out.data(), e.uncompressedSize) != e.crc32) {
        state.SkipWithError("crc");
      }
    }
  }
  libdeflate_free_decompressor(d);
  SetBytes(state, *p);
}

// The package as read from its file, the copy untimed: the baselines start
// from the package in memory too.
std::string ReadUntimed(benchmark::State& state, const Package& p) {
  state.PauseTiming();
  std::string bytes = p.signedArchive;
  state.ResumeTiming();
  return bytes;
}

// The check before the launcher is ended: signature, layout and names, the
// launcher inflated.
VerifiedPackage Check(std::string bytes) { return VerifyPackage(std::move(bytes), KeyHex()); }

// Staging, CRC-checking and moving every file of a checked package into an
// install folder of the in-memory file system.
size_t UnpackIntoMemory(const VerifiedPackage& package) {
  fake::FakeClock clock;
  fake::FakeFileSystem files(clock);
  files.CreateDirectories("C:\\LUMO");
  return Unpack(package, *package::OpenOutputFolder(files, "C:\\LUMO"));
}

void BM_CheckOurs(benchmark::State& state, const Package* p) {
  for (auto _ : state) benchmark::DoNotOptimize(Check(ReadUntimed(state, *p)));
  SetBytes(state, *p);
}

void BM_UnpackOurs(benchmark::State& state, const Package* p) {
  const VerifiedPackage package = Check(p->signedArchive);
  for (auto _ : state) benchmark::DoNotOptimize(UnpackIntoMemory(package));
  SetBytes(state, *p);
}

// The whole install's cost.
void BM_InstallOurs(benchmark::State& state, const Package* p) {
  for (auto _ : state) benchmark::DoNotOptimize(UnpackIntoMemory(Check(ReadUntimed(state, *p))));
  SetBytes(state, *p);
}

void BM_VerifyOurs(benchmark::State& state, const Package* p) {
  const PublicKey key = Ed25519PublicKey(kSeed);
  const Signature signature = SignEd25519(kSeed, p->archive);
  for (auto _ : state) {
    if (!VerifyEd25519(key, p->archive, signature)) state.SkipWithError("not verified");
  }
  SetBytes(state, *p);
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

void BM_VerifySodium(benchmark::State& state, const Package* p) {
  const SodiumKey* key = TheSodiumKey();
  if (!key) return state.SkipWithError("libsodium");
  // The same key and message give the same signature: ours is what is checked.
  const Signature signature = SignEd25519(kSeed, p->archive);
  for (auto _ : state) {
    if (crypto_sign_verify_detached(signature.data(),
                                    reinterpret_cast<const unsigned char*>(p->archive.data()),
                                    p->archive.size(), key->pk) != 0) {
      state.SkipWithError("not verified");
    }
  }
  SetBytes(state, *p);
}

void BM_SignOurs(benchmark::State& state, const Package* p) {
  for (auto _ : state) benchmark::DoNotOptimize(SignEd25519(kSeed, p->archive));
  SetBytes(state, *p);
}

void BM_SignSodium(benchmark::State& state, const Package* p) {
  const SodiumKey* key = TheSodiumKey();
  if (!key) return state.SkipWithError("libsodium");
  Signature signature;
  for (auto _ : state) {
    crypto_sign_detached(signature.data(), nullptr,
                         reinterpret_cast<const unsigned char*>(p->archive.data()),
                         p->archive.size(), key->sk);
    benchmark::DoNotOptimize(signature);
  }
  if (signature != SignEd25519(kSeed, p->archive)) state.SkipWithError("signatures differ");
  SetBytes(state, *p);
}

// The generated package, then those of LUMO_BENCH_PACKAGES, each named by its
// file name.
std::vector<Package> LoadPackages() {
  std::vector<Package> packages;
  packages.push_back(MakePackage("generated-20MiB", GeneratedArchive()));
  const char* list = std::getenv("LUMO_BENCH_PACKAGES");
  for (std::string rest = list ? list : ""; !rest.empty();) {
    const size_t colon = rest.find(':');
    const std::string path = rest.substr(0, colon);
    rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
    if (path.empty()) continue;
    const size_t slash = path.rfind('/');
    packages.push_back(MakePackage(slash == std::string::npos ? path : path.substr(slash + 1),
                                   lumo::testing::ReadFileBytes(path)));
  }
  return packages;
}

// Names in the form peer_ratios.py pairs: BM_<Kind>Ours against
// BM_<Kind><Peer>, one case per package.
void Register(const char* name, void (*fn)(benchmark::State&, const Package*), const Package& p) {
  benchmark::RegisterBenchmark((std::string(name) + "/" + p.name).c_str(), fn, &p)
      ->Unit(benchmark::kMillisecond);
}

}  // namespace
}  // namespace lumo::package

// The packages are made and signed before the first benchmark, so that none
// counts it.
int main(int argc, char** argv) {
  using namespace lumo::package;
  static const std::vector<Package> packages = LoadPackages();
  for (const Package& p : packages) {
    std::fprintf(stderr, "%s: %zu bytes, %zu entries, %llu bytes unpacked\n", p.name.c_str(),
                 p.archive.size(), p.entries.size(), static_cast<unsigned long long>(p.unpacked));
    Register("BM_InstallOurs", BM_InstallOurs, p);
    Register("BM_InstallZlibCrc", BM_RawZlibCrc, p);
    Register("BM_InstallLibdeflateCrcSha512", BM_FloorLibdeflateCrcSha512, p);
    Register("BM_CheckOurs", BM_CheckOurs, p);
    Register("BM_CheckZlibCrc", BM_RawZlibCrc, p);
    Register("BM_UnpackOurs", BM_UnpackOurs, p);
    Register("BM_UnpackZlibCrc", BM_RawZlibCrc, p);
  }
  const Package& generated = packages.front();
  Register("BM_VerifyOurs", BM_VerifyOurs, generated);
  Register("BM_VerifySodium", BM_VerifySodium, generated);
  Register("BM_SignOurs", BM_SignOurs, generated);
  Register("BM_SignSodium", BM_SignSodium, generated);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

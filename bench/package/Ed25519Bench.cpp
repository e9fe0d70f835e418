// Speed of the package signature on a 50 MiB package next to a bare SHA-512
// pass over the same bytes: verifying should cost one hash pass, signing two.
// Run by hand: build/<dir>/bench/package_ed25519_bench.
#include <benchmark/benchmark.h>
#include <gcrypt.h>

#include <string>

#include "updater/package/Ed25519.h"

namespace lumo::package {
namespace {

const std::string& Package() {
  static const std::string bytes = [] {
    std::string b(50u << 20, '\0');
    uint32_t x = 1;
    for (char& c : b) {
      x = x * 1103515245u + 12345u;
      c = static_cast<char>(x >> 24);
    }
    return b;
  }();
  return bytes;
}

const Seed kSeed = {7, 1, 2, 3};

void BM_Sha512(benchmark::State& state) {
  InitCrypto();
  unsigned char digest[64];
  for (auto _ : state) {
    gcry_md_hash_buffer(GCRY_MD_SHA512, digest, Package().data(), Package().size());
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Package().size()));
}

void BM_Verify(benchmark::State& state) {
  const PublicKey key = Ed25519PublicKey(kSeed);
  const Signature signature = SignEd25519(kSeed, Package());
  for (auto _ : state) {
    if (!VerifyEd25519(key, Package(), signature)) state.SkipWithError("not verified");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Package().size()));
}

void BM_Sign(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(SignEd25519(kSeed, Package()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Package().size()));
}

BENCHMARK(BM_Sha512)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Verify)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sign)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lumo::package

BENCHMARK_MAIN();

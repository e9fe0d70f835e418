// A start's recovery in an install folder shared with other programs (every
// game of a PC in one folder): the time stays that of the install's own
// files, whatever the other programs hold beside it. On the in-memory disk,
// whose listing costs the folder's entries as the system's does. Run by
// hand: build/<dir>/bench/package_recovery_bench.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "fake/FakeFileSystem.h"
#include "updater/package/InstallRecord.h"

namespace lumo::package {
namespace {

const std::string kRoot = "D:\\Games";

// The install (a launcher, an updater, a skin below it) and `foreign` other
// files: games of ten folders of a hundred files each.
void Populate(fake::FakeFileSystem& files, int64_t foreign) {
  files.CreateDirectories(kRoot + "\\res");
  files.AddFile(kRoot + "\\LUMOLauncher.exe", "launcher");
  files.AddFile(kRoot + "\\LUMOUPdate.exe", "updater");
  files.AddFile(kRoot + "\\res\\skin.png", "skin");
  for (int64_t i = 0; i < foreign; ++i) {
    files.AddFile(kRoot + "\\Game" + std::to_string(i / 1000) + "\\data" +
                      std::to_string(i / 100 % 10) + "\\file" + std::to_string(i % 100) + ".dat",
                  "x");
  }
}

// A start with nothing to mend: the logon of every day.
void BM_StartWithNothingToMend(benchmark::State& state) {
  fake::FakeClock clock;
  fake::FakeFileSystem files(clock);
  Populate(files, state.range(0));
  std::unique_ptr<OutputFolder> folder = OpenOutputFolder(files, kRoot);
  for (auto _ : state) benchmark::DoNotOptimize(Recover(*folder).Mended());
}
BENCHMARK(BM_StartWithNothingToMend)->Arg(0)->Arg(100000)->Unit(benchmark::kMillisecond);

// A start after an install whose old files were still to go: the retired
// record names a subfolder, which is tidied too.
void BM_StartAfterAnInstall(benchmark::State& state) {
  fake::FakeClock clock;
  fake::FakeFileSystem files(clock);
  Populate(files, state.range(0));
  std::unique_ptr<OutputFolder> folder = OpenOutputFolder(files, kRoot);
  for (auto _ : state) {
    state.PauseTiming();
    files.AddFile(kRoot + "\\LUMOInstall.finished",
                  "LUMOINSTALL 1\r\nreplace res/skin.png\r\nend 1\r\n");
    files.AddFile(kRoot + "\\res\\skin.png.lumoold", "old skin");
    state.ResumeTiming();
    benchmark::DoNotOptimize(Recover(*folder).Mended());
  }
}
BENCHMARK(BM_StartAfterAnInstall)->Arg(0)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lumo::package

BENCHMARK_MAIN();

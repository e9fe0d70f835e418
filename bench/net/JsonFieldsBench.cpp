// Reading replies of many members or many rows: the time per member or row
// stays flat as the reply grows (up to the 1 MiB a reply may have). Run by
// hand: build/<dir>/bench/net_json_bench.
#include <benchmark/benchmark.h>

#include <string>

#include "net/JsonFields.h"

namespace lumo::net {
namespace {

std::string Name(int64_t i) { return "m" + std::to_string(i); }

// One object of n members, read for its last member.
void BM_WideObject(benchmark::State& state) {
  const int64_t n = state.range(0);
  std::string reply = "{";
  for (int64_t i = 0; i < n; ++i) reply += (i ? ",\"" : "\"") + Name(i) + "\":1";
  reply += "}";
  for (auto _ : state) benchmark::DoNotOptimize(ReadJsonObject(reply).Field(Name(n - 1)));
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_WideObject)->RangeMultiplier(8)->Range(1 << 10, 1 << 16);

// A list of n rows where only the last has the field, read row by row as a
// feed is.
void BM_RowsReadOneByOne(benchmark::State& state) {
  const int64_t n = state.range(0);
  std::string reply = "{\"list\":[";
  for (int64_t i = 0; i + 1 < n; ++i) reply += "{},";
  reply += "{\"img\":\"x\"}]}";
  for (auto _ : state) {
    const JsonTable table = ReadJsonRows(reply, "list");
    for (size_t row = 0; row < table.RowCount(); ++row)
      benchmark::DoNotOptimize(table.Field(row, "img"));
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_RowsReadOneByOne)->RangeMultiplier(8)->Range(1 << 10, 1 << 16);

}  // namespace
}  // namespace lumo::net

BENCHMARK_MAIN();

// Cost of finding a command's row: every front-end call pays it on the UI thread.
#include <benchmark/benchmark.h>

#include <string>

#include "app/commands/command_table.h"

namespace {

void lookup(benchmark::State& state, std::string name) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(name.data());
    benchmark::DoNotOptimize(vorma::app::find_command(name));
  }
}

// A name in the table.
void BM_LookupHit(benchmark::State& state) { lookup(state, "db_fetch_meetings"); }
// Not in the table, but as long as names that are, so it reaches the compares.
void BM_LookupMissSameLength(benchmark::State& state) { lookup(state, "db_fetch_meetingz"); }
// Longer than any name: refused on its length alone.
void BM_LookupMissBadLength(benchmark::State& state) { lookup(state, std::string(43, 'a')); }

} // namespace

BENCHMARK(BM_LookupHit);
BENCHMARK(BM_LookupMissSameLength);
BENCHMARK(BM_LookupMissBadLength);

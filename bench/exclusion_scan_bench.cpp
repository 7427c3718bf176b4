// The exclusion scan with a pattern that makes a backtracking matcher take
// exponential time: "*a*a*a*a*a*b" over 10,000 attendee rows (and 1,000
// speakers with addresses) whose names and addresses are long runs of "a"
// without a "b" at the end. The patterns compile to linear-time expressions,
// so the scan stays a plain walk over the rows. Goal: well under a second.
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include "app/calendar/attendee_exclusions.h"
#include "app/calendar/exclusion_purge.h"
#include "app/database/connection.h"
#include "app/database/pool.h"
#include "bench/bench_library.h"
#include "vorma-core/testing/temp_dir.h"

namespace {

using namespace vorma::app;
using vorma::bench::check_result;
using vorma::bench::fixture_id;

constexpr int kAttendeeRows = 10'000;
constexpr int kSpeakers = 1'000;
constexpr int kMeetings = 100;

void fill(database::DbPool& pool) {
  auto writer = pool.lock_writer();
  check_result(writer, "writer");
  auto& conn = writer->connection();
  auto tx = conn.begin();
  check_result(tx, "begin");
  for (int m = 0; m < kMeetings; ++m)
    check_result(database::run_statement(
                     conn,
                     "INSERT INTO meeting (id, startedAt, state) VALUES (?1, ?2, 'scheduled')",
                     fixture_id(1, m), 1000.0 + m),
                 "meeting");
  for (int k = 0; k < kSpeakers; ++k) {
    const std::string id = fixture_id(2, k);
    check_result(database::run_statement(conn, "INSERT INTO speaker (id, label) VALUES (?1, ?2)",
                                         id, std::string(20 + k % 20, 'a') + "c"),
                 "speaker");
    check_result(
        database::run_statement(conn,
                                "INSERT INTO speaker_email (speakerId, email, source, createdAt) "
                                "VALUES (?1, ?2, 'calendar', 1)",
                                id, fmt::format("{}{}@aaaa.example", std::string(30, 'a'), k)),
        "speaker email");
  }
  for (int r = 0; r < kAttendeeRows; ++r)
    check_result(database::run_statement(
                     conn,
                     "INSERT INTO meeting_attendee (meetingId, email, name, responseStatus, "
                     "createdAt) VALUES (?1, ?2, ?3, 'accepted', 1)",
                     fixture_id(1, r % kMeetings),
                     fmt::format("{}.{}@aaaaaaaa.example", std::string(25, 'a'), r),
                     std::string(30 + r % 10, 'a')),
                 "attendee");
  check_result(database::commit_transaction(*tx), "commit");
}

void BM_ExclusionScanOfAPathologicalPattern(benchmark::State& state) {
  vorma::testing::TempFolder dir{"vorma-bench-exclusions"};
  auto opened = database::open_library_database(dir.path());
  check_result(opened, "open library");
  fill(**opened);
  const std::vector<std::string> patterns = {"*a*a*a*a*a*b"};
  const auto matchers = calendar::attendee_exclusions(patterns);
  std::size_t hits = 0;
  for (auto _ : state) {
    auto scan = calendar::scan_excluded_db(**opened, matchers);
    check_result(scan, "scan");
    hits = scan->speakers.size() + scan->attendee_row_count;
    benchmark::DoNotOptimize(scan);
  }
  state.counters["rows"] = kAttendeeRows;
  state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_ExclusionScanOfAPathologicalPattern)->Unit(benchmark::kMillisecond);

} // namespace

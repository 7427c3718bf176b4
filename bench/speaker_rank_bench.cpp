// The speaker picker's ranking of one line, `db_rank_speakers_for_segment`
// as the page calls it, over a library of 1,000 speakers with three stored
// 192-float references each. Every call reads all 3,000 references, builds a
// matcher of its own and ranks every speaker: nothing is cached between
// calls. Goal: well under the picker's opening (about 100 ms).
#include <memory>
#include <random>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include "app/commands/command_context.h"
#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/speaker/commands/ranking.h"
#include "bench/bench_library.h"
#include "bench/counting_shell.h"
#include "bench/synthetic_voices.h"
#include "vorma-core/testing/temp_dir.h"
#include "vorma-inference/embedding.h"

namespace {

using namespace vorma::app;
using vorma::bench::check;
using vorma::bench::check_result;

// With three references each this makes 3,000 stored references. The ranked line borrows the voice
// of speaker kSpeakers / 2, so that index must stay inside the centres that fill() draws.
constexpr int kSpeakers = 1000;
constexpr int kReferences = 3;
constexpr int kDims = 192;

// The first argument of fixture_id keeps the kinds of row apart: 3 for speakers, 1 for the meeting
// and 2 for the line, so number 0 can be used in each.
std::string speaker_id(int k) { return vorma::bench::fixture_id(3, static_cast<std::uint64_t>(k)); }
const std::string kMeeting = vorma::bench::fixture_id(1, 0);
const std::string kLine = vorma::bench::fixture_id(2, 0);

// Writes the whole library in one transaction from a fixed seed, so repeated fills start from the
// same random sequence. Adding or reordering draws changes the voices that follow.
void fill(database::DbPool& pool) {
  std::mt19937 rng(17);
  const auto centres = vorma::bench::voice_centres(rng, kSpeakers, kDims);
  auto writer = pool.lock_writer();
  check_result(writer, "writer");
  auto tx = (*writer)->begin();
  check_result(tx, "begin");
  database::Connection& conn = tx->connection();
  for (int k = 0; k < kSpeakers; ++k) {
    check_result(database::run_statement(conn, "INSERT INTO speaker (id, label) VALUES (?1, ?2)",
                                         speaker_id(k), fmt::format("Speaker {}", k)),
                 "speaker");
    // Slots run from 0 to 2 and each gets its own noisy copy of the speaker's centre, so the three
    // references resemble one another without being equal.
    for (int slot = 0; slot < kReferences; ++slot)
      check_result(database::run_statement(
                       conn,
                       "INSERT INTO voice_reference (speakerId, slot, embedding, duration, "
                       "createdAt) VALUES (?1, ?2, ?3, 8.0, 1)",
                       speaker_id(k), slot,
                       vorma::inference::embedding_to_blob(
                           vorma::bench::voice_near(centres[k], rng, 0.35f))),
                   "voice reference");
  }
  check_result(database::run_statement(conn,
                                       "INSERT INTO meeting (id, startedAt, state) "
                                       "VALUES (?1, 1.0e9, 'ended')",
                                       kMeeting),
               "meeting");
  // The line is left without a speakerId, and its embedding lies near the centre of speaker 500,
  // which gives the ranking one voice that clearly fits.
  check_result(database::run_statement(
                   conn,
                   "INSERT INTO segment (id, meetingId, source, text, startTime, endTime, "
                   "embedding, createdAt) VALUES (?1, ?2, 'system', 'a line', 0, 9, ?3, 1)",
                   kLine, kMeeting,
                   vorma::inference::embedding_to_blob(
                       vorma::bench::voice_near(centres[kSpeakers / 2], rng, 0.35f))),
               "segment");
  check(database::commit_transaction(*tx), "commit");
}

// Building the library happens before the loop and is not timed, but the benchmark library may
// call this function several times while it settles on an iteration count, and each call fills a
// new folder.
void BM_RankSpeakersForSegment(benchmark::State& state) {
  // Declared first so that it is destroyed last, after the locals that hold the database inside
  // it.
  vorma::testing::TempFolder dir{"vorma-rank-bench"};
  auto opened = database::open_library_database(dir.path());
  check_result(opened, "library");
  fill(**opened);

  vorma::bench::CountingShell shell;
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
  auto app_state = std::make_shared<AppState>();
  app_state->db = *opened;
  app.register_state(app_state);

  std::size_t ranked = 0;
  for (auto _ : state) {
    // The context and its JSON arguments are built anew for each call, so their small cost is part
    // of the measured time.
    CommandContext call("db_rank_speakers_for_segment", vorma::Json{{"segmentId", kLine}}, "main",
                        app);
    auto ranking = speaker::commands::db_rank_speakers_for_segment_command(call);
    check_result(ranking, "db_rank_speakers_for_segment");
    ranked = (*ranking)["speakers"].size();
    benchmark::DoNotOptimize(ranking);
  }
  state.counters["speakers"] = static_cast<double>(ranked);
  state.counters["references"] = kSpeakers * kReferences;
  // Shut down here, while the app, its state and the folder still exist, rather than leaving it to
  // the destructors.
  runtime.shutdown();
}
BENCHMARK(BM_RankSpeakersForSegment)->Unit(benchmark::kMillisecond);

} // namespace

// The people view's list of unassigned clips at its worst: the walk spends
// all 48 cuts. Twelve recent meetings, each with a 5-minute voice-reference
// shard and 40 unassigned lines (its longest runs past the shard's end, so
// its clip is decoded but too short; three more are kept), in a library with
// 2,000 older meetings of 100 lines each. Reports the wall time of the query
// and the 48 shard reads; goal: well under a second, the list opens at once.
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/speaker/store/review_queue.h"
#include "app/speaker/voice_refs/from_history.h"
#include "app/speaker/voiceref_shards.h"
#include "bench/bench_library.h"
#include "bench/tone_mp3.h"
#include "vorma-core/clock.h"
#include "vorma-core/testing/temp_dir.h"
#include "vorma-inference/embedding.h"

namespace {

using namespace vorma::app;
using vorma::bench::check;
using vorma::bench::check_result;

constexpr int kRecentMeetings = 12;
constexpr int kRecentLines = 40;
constexpr double kShardSeconds = 300;
constexpr int kOldMeetings = 2000;
constexpr int kOldLines = 100;

std::string meeting_id(int m) { return vorma::bench::fixture_id(1, static_cast<std::uint64_t>(m)); }
std::string line_id(int m, int n) {
  return vorma::bench::fixture_id(2, static_cast<std::uint64_t>(m) * 1000 + n);
}

void insert_line(database::Connection& conn, const std::string& id, const std::string& meeting,
                 std::optional<std::string> speaker, double start, double end,
                 const std::vector<std::uint8_t>& embedding) {
  check_result(database::run_statement(
                   conn,
                   "INSERT INTO segment (id, meetingId, speakerId, source, text, startTime, "
                   "endTime, embedding, createdAt, assignmentKind) VALUES (?1, ?2, ?3, "
                   "'system', 'a line of words long enough to be recognised', ?4, ?5, ?6, 1, ?7)",
                   id, meeting, speaker, start, end, embedding,
                   speaker ? std::optional<std::string>("matched") : std::nullopt),
               "segment");
}

void fill(database::DbPool& pool) {
  const double now = vorma::now_seconds();
  const auto embedding = vorma::inference::embedding_to_blob(std::vector<float>(192, 0.07f));
  auto writer = pool.lock_writer();
  check_result(writer, "writer");
  auto tx = (*writer)->begin();
  check_result(tx, "begin");
  database::Connection& conn = tx->connection();
  check_result(database::run_statement(conn, "INSERT INTO speaker (id, label) VALUES (?1, 'Ann')",
                                       vorma::bench::fixture_id(3, 0)),
               "speaker");
  for (int m = 0; m < kOldMeetings + kRecentMeetings; ++m) {
    const bool recent = m >= kOldMeetings;
    const double started = recent ? now - 86400.0 * 2 : now - 86400.0 * (30 + m);
    check_result(database::run_statement(conn,
                                         "INSERT INTO meeting (id, startedAt, state) "
                                         "VALUES (?1, ?2, 'ended')",
                                         meeting_id(m), started),
                 "meeting");
    if (!recent) {
      for (int n = 0; n < kOldLines; ++n) {
        std::optional<std::string> speaker;
        if (n % 10) speaker = vorma::bench::fixture_id(3, 0);
        insert_line(conn, line_id(m, n), meeting_id(m), speaker, n * 10.0, n * 10.0 + 8.5,
                    embedding);
      }
      continue;
    }
    // The longest line straddles the shard's end; the others lie inside it.
    insert_line(conn, line_id(m, 0), meeting_id(m), std::nullopt, kShardSeconds - 4,
                kShardSeconds + 6, embedding);
    for (int n = 1; n < kRecentLines; ++n)
      insert_line(conn, line_id(m, n), meeting_id(m), std::nullopt, n * 7.0,
                  n * 7.0 + 9.5 - n * 0.01, embedding);
  }
  check(database::commit_transaction(*tx), "commit");
}

struct Library {
  vorma::testing::TempFolder dir{"vorma-unassigned-bench"};
  std::filesystem::path voicerefs = dir.path() / "voicerefs";
  std::shared_ptr<database::DbPool> pool;
  Library() {
    auto opened = database::open_library_database(dir.path());
    check_result(opened, "library");
    pool = *opened;
    fill(*pool);
    check(speaker::ensure_voicerefs_dir(voicerefs), "voicerefs");
    const auto mp3 = vorma::bench::gliding_tone_mp3(kShardSeconds);
    if (mp3.empty()) std::abort();
    for (int m = kOldMeetings; m < kOldMeetings + kRecentMeetings; ++m)
      check(speaker::write_voiceref_file(speaker::shard_path(voicerefs, meeting_id(m), 0),
                                         meeting_id(m), 0.0, mp3),
            "shard");
  }
};

void BM_UnassignedClipsAtFortyEightCuts(benchmark::State& state) {
  Library lib;
  const speaker::HistoryClipContext context{lib.voicerefs, std::nullopt};
  std::size_t cuts = 0;
  std::size_t clips = 0;
  for (auto _ : state) {
    cuts = 0;
    const speaker::MeetingClipOpener counting = [&](std::string_view id) {
      speaker::ClipExtractor audio = speaker::history_clip_source(context, id);
      return speaker::ClipExtractor(
          [&cuts, audio](std::string_view source, double start, double end) {
            ++cuts;
            return audio(source, start, end);
          });
    };
    auto listed = speaker::store::fetch_unassigned_eligible_segments(
        *lib.pool, counting, std::nullopt, speaker::store::kLibraryClipCap);
    check_result(listed, "fetch_unassigned_eligible_segments");
    clips = listed->size();
  }
  state.counters["cuts"] = static_cast<double>(cuts);
  state.counters["clips"] = static_cast<double>(clips);
  state.counters["library_lines"] = kOldMeetings * kOldLines + kRecentMeetings * kRecentLines;
}
BENCHMARK(BM_UnassignedClipsAtFortyEightCuts)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

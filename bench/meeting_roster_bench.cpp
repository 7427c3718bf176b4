// Every meeting's roster at start-up: the one statement over a library of
// 5,000 meetings and 500,000 lines (four of 200 speakers heard in each, two
// of them also pinned as participants, one line in ten unattributed), read
// by the store and as the boot payload's JSON rows. Goal: a fraction of a
// second (about 0.1 s here), since the first window waits for the payload.
//
// The library is built on the first run into the bench data folder
// (VORMA_BENCH_DATA_DIR overrides it) and reused by later runs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include <fmt/core.h>

#include "app/boot/payload_sources.h"
#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/speaker/store/rosters.h"
#include "bench/bench_library.h"

namespace {

using vorma::bench::check;
using vorma::bench::check_result;
using vorma::bench::fixture_id;

using namespace vorma::app;

// Times the read of every meeting's speaker roster two ways over one library: through the store
// function, and through the payload source used at boot. Both benchmarks take their pool from
// `library()`, which passes `fill` to the shared bench helper as the builder. `fill` works in one
// transaction and writes speakers first, then each meeting ahead of the participants and lines
// that name it. The `rows` counter of each benchmark is the size of the last roster read.
constexpr int kMeetings = 5000;
constexpr int kLinesPerMeeting = 100;
constexpr int kSpeakers = 200;
constexpr int kHeardPerMeeting = 4;
constexpr int kParticipantsPerMeeting = 2;

void fill(database::DbPool& pool) {
  // The fixed seed makes a rebuilt library repeat the same draws, so figures from two builds can
  // be compared.
  std::mt19937_64 rng(5);
  std::uniform_int_distribution<int> pick_speaker(0, kSpeakers - 1);
  std::uniform_int_distribution<int> pick_heard(0, kHeardPerMeeting - 1);
  // A draw of 0 leaves a line without a speaker, which comes to about 50,000 of the 500,000 lines.
  std::uniform_int_distribution<int> tenth(0, 9);

  auto writer = pool.lock_writer();
  check_result(writer, "writer");
  auto& conn = writer->connection();
  auto tx = conn.begin();
  check_result(tx, "begin");
  // Speakers 0, 7, 14 and so on get no label, so the roster also meets unnamed voices. Colours
  // cycle through 1 to 24: speaker 23 gets 24 and speaker 24 starts again at 1.
  for (int k = 0; k < kSpeakers; ++k)
    check_result(
        database::run_statement(
            conn, "INSERT INTO speaker (id, label, color) VALUES (?1, ?2, ?3)", fixture_id(3, k),
            k % 7 == 0 ? std::nullopt : std::optional(fmt::format("Speaker {}", k)), 1 + k % 24),
        "speaker");
  // Prepared once and bound again for each line, which spares 500,000 parses of the same SQL.
  auto line = conn.prepare(
      "INSERT INTO segment (id, meetingId, speakerId, source, text, startTime, endTime, "
      "createdAt) VALUES (?1, ?2, ?3, ?4, 'a line of words', ?5, ?6, 1)");
  check_result(line, "prepare line");
  std::uint64_t line_n = 0;
  for (int m = 0; m < kMeetings; ++m) {
    const std::string meeting_id = fixture_id(1, m);
    check_result(database::run_statement(conn,
                                         "INSERT INTO meeting (id, title, startedAt, endedAt, "
                                         "state) VALUES (?1, 'Meeting', ?2, ?3, 'ended')",
                                         meeting_id, 1000.0 * m, 1000.0 * m + 3600),
                 "meeting");
    // The draws are independent, so one speaker can fill two places and a meeting may have fewer
    // than four distinct voices.
    std::string heard[kHeardPerMeeting];
    for (auto& id : heard)
      id = fixture_id(3, pick_speaker(rng));
    // When the first two draws are the same speaker, OR IGNORE drops the second row and the
    // meeting keeps one participant.
    for (int p = 0; p < kParticipantsPerMeeting; ++p)
      check_result(database::run_statement(conn,
                                           "INSERT OR IGNORE INTO meeting_participant "
                                           "(meetingId, speakerId, addedAt) VALUES (?1, ?2, 1)",
                                           meeting_id, heard[p]),
                   "participant");
    for (int n = 0; n < kLinesPerMeeting; ++n) {
      std::optional<std::string> speaker;
      if (tenth(rng) != 0) speaker = heard[pick_heard(rng)];
      check(line->bind_all(fixture_id(2, line_n++), meeting_id, speaker,
                           n % 2 ? "system" : "microphone", 10.0 * n, 10.0 * n + 8),
            "bind line");
      check_result(line->run(), "line");
    }
  }
  check(database::commit_transaction(*tx), "commit");
}

std::shared_ptr<database::DbPool> library() {
  // The static keeps the pool open until the process ends, so the second benchmark reuses it.
  static const auto pool = vorma::bench::open_built_library(VORMA_BENCH_DATA_DIR, "meeting-roster",
                                                            "roster library", fill);
  return pool;
}

void BM_StoreMeetingSpeakerRoster(benchmark::State& state) {
  auto pool = library();
  std::size_t rows = 0;
  for (auto _ : state) {
    auto entries = speaker::store::fetch_meeting_speaker_roster(*pool);
    check_result(entries, "fetch_meeting_speaker_roster");
    rows = entries->size();
    benchmark::DoNotOptimize(entries);
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_StoreMeetingSpeakerRoster)->Unit(benchmark::kMillisecond);

void BM_BootPayloadMeetingSpeakerRoster(benchmark::State& state) {
  auto pool = library();
  boot::LibraryPayloadSources sources(pool);
  std::size_t rows = 0;
  for (auto _ : state) {
    auto entries = sources.fetch_meeting_speaker_roster();
    check_result(entries, "payload roster");
    rows = entries->size();
    benchmark::DoNotOptimize(entries);
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_BootPayloadMeetingSpeakerRoster)->Unit(benchmark::kMillisecond);

} // namespace

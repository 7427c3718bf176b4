// Segment dispatch of one committed line, from the engine's hand-off to the
// end of the live preview: offset, counters, live picks, emit, the one-row
// insert and its attribution, for each source, on a library that already
// holds 1,000,000 segments in 4,000 meetings (the insert's cost grows with
// the segment table's indexes and full-text triggers).
//
// The library is built on the first run into the bench data folder
// (VORMA_BENCH_DATA_DIR overrides it) in large transactions and reused by
// later runs; a half-built one (no completion mark) is built again. Each run
// records into a fresh "live" meeting, so the library stays at its size.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/core.h>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/engine/persistence/segment_dispatch.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/session/session.h"
#include "bench/bench_library.h"
#include "bench/counting_shell.h"

namespace {

using vorma::bench::check;
using vorma::bench::check_result;
using vorma::bench::fixture_id;

using namespace vorma::app;
using namespace vorma::app::database;
using vorma::engine::CommittedUtterance;

constexpr int kMeetings = 4000;
constexpr int kLinesPerMeeting = 250; // 1,000,000 segments
constexpr int kRowsPerTransaction = 100'000;
constexpr int kSpeakers = 50;
constexpr int kEmbeddingSize = 256;
constexpr std::string_view kLiveMeeting = "ffffffff-0000-4000-8000-000000000001";

std::vector<std::uint8_t> embedding_bytes(std::mt19937_64& rng) {
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<std::uint8_t> blob(kEmbeddingSize * 4);
  for (auto& b : blob)
    b = static_cast<std::uint8_t>(byte(rng));
  return blob;
}

void fill(DbPool& pool) {
  static const char* kWords[] = {"the",  "budget", "roadmap", "we",     "should", "ship",
                                 "call", "notes",  "agenda",  "okay",   "thanks", "next",
                                 "plan", "review", "launch",  "hiring", "design", "quarter"};
  std::mt19937_64 rng(11);
  std::uniform_int_distribution<int> word(0, std::size(kWords) - 1);
  std::uniform_int_distribution<int> length(4, 18);
  std::uniform_int_distribution<int> speaker(0, kSpeakers - 1);

  auto writer = pool.lock_writer();
  check_result(writer, "writer");
  auto& conn = writer->connection();
  auto tx = std::make_unique<Transaction>(*conn.begin());
  auto speaker_row = conn.prepare("INSERT INTO speaker (id, label) VALUES (?1, ?2)");
  auto meeting_row = conn.prepare("INSERT INTO meeting (id, title, startedAt, endedAt, state) "
                                  "VALUES (?1, ?2, ?3, ?4, 'ended')");
  auto line_row = conn.prepare(
      "INSERT INTO segment (id, meetingId, speakerId, source, text, startTime, endTime, "
      "embedding, createdAt, assignmentKind) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
      "'matched')");
  check_result(speaker_row, "prepare speaker");
  check_result(meeting_row, "prepare meeting");
  check_result(line_row, "prepare segment");
  for (int s = 0; s < kSpeakers; ++s) {
    check(speaker_row->bind_all(fixture_id(3, s), fmt::format("Person {}", s)), "bind speaker");
    check_result(speaker_row->run(), "insert speaker");
  }
  std::uint64_t n = 0;
  for (int m = 0; m < kMeetings; ++m) {
    const std::string meeting_id = fixture_id(1, m);
    const double start = 1.6e9 + m * 3600.0;
    check(meeting_row->bind_all(meeting_id, fmt::format("Weekly {}", m), start, start + 2400.0),
          "bind meeting");
    check_result(meeting_row->run(), "insert meeting");
    for (int k = 0; k < kLinesPerMeeting; ++k) {
      std::string text;
      for (int w = length(rng); w > 0; --w) {
        if (!text.empty()) text += ' ';
        text += kWords[word(rng)];
      }
      check(line_row->bind_all(fixture_id(2, n), meeting_id, fixture_id(3, speaker(rng)),
                               k % 2 ? "system" : "microphone", text, k * 9.0, k * 9.0 + 8.5,
                               embedding_bytes(rng), start + k * 9.0),
            "bind segment");
      check_result(line_row->run(), "insert segment");
      if (++n % kRowsPerTransaction == 0) {
        check(commit_transaction(*tx), "commit");
        tx = std::make_unique<Transaction>(*conn.begin());
      }
    }
  }
  check(commit_transaction(*tx), "commit");
  check(conn.execute("PRAGMA wal_checkpoint(TRUNCATE); ANALYZE"), "checkpoint");
}

std::shared_ptr<DbPool> open_library() {
  auto opened = vorma::bench::open_built_library(VORMA_BENCH_DATA_DIR, "segment-dispatch-v1",
                                                 "1,000,000-segment library", fill);
  // A fresh live meeting for this run (its earlier lines go with the old row).
  auto writer = opened->lock_writer();
  check_result(writer, "writer");
  check_result(run_statement(writer->connection(), "DELETE FROM meeting WHERE id = ?1",
                             std::string(kLiveMeeting)),
               "reset live meeting");
  check_result(run_statement(writer->connection(),
                             "INSERT INTO meeting (id, title, startedAt, state) "
                             "VALUES (?1, 'Live', 1.7e9, 'recording')",
                             std::string(kLiveMeeting)),
               "live meeting");
  return opened;
}

// One application around the library, shared by every benchmark of the run.
struct Rig {
  Rig() : app(shell, runtime) {
    state->db = open_library();
    state->session = std::make_shared<session::SessionRegistry>();
    state->session->lock_session()->meeting_id = std::string(kLiveMeeting);
    app.register_state(state);
  }
  vorma::bench::CountingShell shell;
  Runtime runtime{1, 1};
  AppHandle app;
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
};

Rig& rig() {
  static Rig* shared = new Rig(); // kept until exit: detached work may still use it
  return *shared;
}

// A committed line as the commit worker hands it over: 12 words with their
// timings, an embedding and a matched speaker.
CommittedUtterance line_of(const std::string& source, std::uint64_t n) {
  CommittedUtterance line;
  line.id = fixture_id(9, n);
  line.source = source;
  line.state = vorma::engine::UtteranceState::Committed;
  line.start_time = n * 4.0;
  line.end_time = n * 4.0 + 3.5;
  line.word_timings.emplace();
  for (int w = 0; w < 12; ++w) {
    if (w > 0) line.text += ' ';
    line.text += "word";
    line.word_timings->push_back(
        {"word", line.start_time + w * 0.25, line.start_time + w * 0.25 + 0.2});
  }
  line.embedding = std::vector<float>(kEmbeddingSize, 0.0625f);
  line.embedding_window = vorma::engine::EmbeddingWindow{0, 3, false};
  vorma::engine::SpeakerMatch speaker;
  speaker.speaker_id = fixture_id(3, n % kSpeakers);
  speaker.kind = vorma::engine::SpeakerMatchKind::Matched;
  speaker.confidence = 0.8f;
  speaker.match_rule = "flat";
  line.speaker = std::move(speaker);
  line.language = "en";
  return line;
}

void BM_HandleCommittedLine(benchmark::State& state, const std::string& source) {
  Rig& r = rig();
  static std::uint64_t next = 0;
  for (auto _ : state) {
    state.PauseTiming();
    CommittedUtterance line = line_of(source, ++next);
    state.ResumeTiming();
    vorma::app::engine::handle_segment(r.app, std::move(line));
  }
  state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK_CAPTURE(BM_HandleCommittedLine, microphone, std::string("microphone"))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_HandleCommittedLine, system, std::string("system"))
    ->Unit(benchmark::kMicrosecond);

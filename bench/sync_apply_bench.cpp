// Applying what a snapshot sends into an empty library: A's 1,000 ended
// meetings with 500,000 lines (word timings and a 1024-byte embedding each),
// a summary, a note, an action point and a tag per meeting, served to B in
// snapshot passes of the default limits. Each pass's messages are taken from
// A's outbox and applied on B as the applier does: read (probe and change
// set), then merged field by field in one transaction per message and
// committed. Reports seconds, rows/s and MB/s of reading and of applying;
// making the snapshots is the gathering benchmark's.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <stdlib.h>

#include "app/database/pool.h"
#include "app/sync/apply/apply_changeset.h"
#include "app/sync/engine/sync_engine.h"
#include "app/sync/queue/change_marks.h"
#include "app/sync/snapshot/snapshot_pass.h"
#include "app/sync/store/stored_roster.h"
#include "bench/bench_library.h"
#include "vorma-sync-core/exchange/changeset.h"
#include "vorma-sync-core/stream_io.h"
#include "vorma-sync-core/testing/roster_fixture.h"

namespace {

using namespace vorma::app;
using Clock = std::chrono::steady_clock;

constexpr int kLinesPerMeeting = 500;

// 1,000, or VORMA_BENCH_APPLY_MEETINGS for a quicker look.
int meeting_count() {
  const char* set = std::getenv("VORMA_BENCH_APPLY_MEETINGS");
  const int count = set ? std::atoi(set) : 0;
  return count > 0 ? count : 1000;
}
constexpr std::uint64_t kNowS = 1'800'000'000;
constexpr std::uint64_t kNowMs = kNowS * 1000;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::vector<std::uint8_t> embedding(int seed) {
  std::vector<std::uint8_t> bytes(1024);
  for (std::size_t i = 0; i < 256; ++i) {
    const float value = static_cast<float>((seed * 31 + static_cast<int>(i)) % 997) / 997.0f;
    std::memcpy(bytes.data() + 4 * i, &value, 4);
  }
  return bytes;
}

void fill(database::DbPool& pool) {
  auto writer = pool.lock_writer();
  vorma::bench::check_result(writer, "writer");
  auto& conn = writer->connection();
  auto tx = conn.begin();
  vorma::bench::check_result(tx, "begin");
  const auto roster = vorma::sync::testing::group_of_three();
  auto stored = sync::init_roster(conn, roster.group_id, roster.records);
  if (!stored) std::abort();
  auto meeting = conn.prepare("INSERT INTO meeting (id, title, startedAt, endedAt, state) VALUES "
                              "(?1, ?2, ?3, ?4, 'ended')");
  auto segment = conn.prepare(
      "INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt, "
      "wordTimings, embedding, embeddingWindowLenSec) VALUES (?1, ?2, 'mic', ?3, ?4, ?5, ?6, ?7, "
      "?8, 3)");
  vorma::bench::check_result(meeting, "prepare meeting");
  vorma::bench::check_result(segment, "prepare segment");
  vorma::bench::check(conn.execute("INSERT INTO tag (id, name, hue, createdAt) VALUES "
                                   "('tag-work', 'Work', 10, 1), ('tag-home', 'Home', 200, 1)"),
                      "tags");
  const std::string words = R"([{"w":"we","s":0.0,"e":0.2},{"w":"agreed","s":0.2,"e":0.6},)"
                            R"({"w":"to","s":0.6,"e":0.7},{"w":"review","s":0.7,"e":1.1},)"
                            R"({"w":"the","s":1.1,"e":1.2},{"w":"budget","s":1.2,"e":1.7}])";
  for (int m = 0; m < meeting_count(); ++m) {
    const std::string id = vorma::bench::fixture_id(1, m);
    const double started = static_cast<double>(kNowS) - 86400.0 * 30 + m * 1000.0;
    vorma::bench::check(
        meeting->bind_all(id, "Weekly sync " + std::to_string(m), started, started + 900),
        "bind meeting");
    vorma::bench::check_result(meeting->run(), "meeting");
    for (int l = 0; l < kLinesPerMeeting; ++l) {
      vorma::bench::check(
          segment->bind_all(id + "-" + std::to_string(l), id,
                            fmt::format("line {} we agreed to review the budget next week", l),
                            l * 1.8, l * 1.8 + 1.7, started + l * 1.8, words,
                            embedding(m * kLinesPerMeeting + l)),
          "bind segment");
      vorma::bench::check_result(segment->run(), "segment");
    }
    vorma::bench::check(
        conn.execute(fmt::format(
            "INSERT INTO summary (id, meetingId, kind, content, createdAt) VALUES "
            "('{0}-sum', '{0}', 'overview', 'We agreed on the budget.', {1});"
            "INSERT INTO note (id, meetingId, text, createdAt, updatedAt) VALUES "
            "('{0}-n', '{0}', 'ask about travel', {1}, {1});"
            "INSERT INTO action_point (id, sourceMeetingId, description, createdAt, updatedAt) "
            "VALUES ('{0}-ap', '{0}', 'send the figures', {1}, {1});"
            "INSERT INTO action_point_meeting (actionPointId, meetingId, linkedAt) "
            "VALUES ('{0}-ap', '{0}', {1});"
            "INSERT INTO meeting_tag (meetingId, tagId, addedAt) VALUES ('{0}', '{2}', {1});",
            id, started + 900, m % 2 ? "tag-work" : "tag-home")),
        "meeting rows");
  }
  vorma::bench::check(database::commit_transaction(*tx), "commit");
}

// The payloads queued in `pool`'s outbox, which is emptied.
std::vector<std::string> take_outbox(database::DbPool& pool) {
  auto writer = pool.lock_writer();
  vorma::bench::check_result(writer, "writer");
  auto& conn = writer->connection();
  auto stmt = conn.prepare("SELECT payload FROM sync_outbox ORDER BY id");
  vorma::bench::check_result(stmt, "read outbox");
  std::vector<std::string> payloads;
  for (;;) {
    auto more = stmt->step();
    vorma::bench::check_result(more, "step outbox");
    if (!*more) break;
    const auto blob = stmt->column_blob(0);
    auto body = vorma::sync::read_body_to_end(
        vorma::sync::ByteView(reinterpret_cast<const std::uint8_t*>(blob.data()), blob.size()));
    if (!body) std::abort();
    payloads.emplace_back(reinterpret_cast<const char*>(body->payload.data()),
                          body->payload.size());
  }
  vorma::bench::check(conn.execute("DELETE FROM sync_outbox"), "empty outbox");
  return payloads;
}

std::shared_ptr<database::DbPool> open_library(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  auto opened = database::open_library_database(dir);
  if (!opened) std::abort();
  return *opened;
}

double mb(std::uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

void BM_ApplySnapshots(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::string pattern = (std::filesystem::temp_directory_path() / "vorma-apply-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    const std::filesystem::path dir = pattern;
    auto a = open_library(dir / "a");
    auto b = open_library(dir / "b");
    auto start = Clock::now();
    fill(*a);
    {
      auto writer = b->lock_writer();
      vorma::bench::check_result(writer, "writer b");
      auto tx = writer->connection().begin();
      vorma::bench::check_result(tx, "begin b");
      const auto roster = vorma::sync::testing::group_of_three();
      if (!sync::init_roster(writer->connection(), roster.group_id, roster.records)) std::abort();
      vorma::bench::check(database::commit_transaction(*tx), "commit b");
    }
    std::fprintf(stderr, "library: %d meetings, %d lines, built in %.1f s\n", meeting_count(),
                 meeting_count() * kLinesPerMeeting, seconds_since(start));

    sync::SyncEngine engine;
    engine.db = a;
    engine.device_id = vorma::sync::testing::desktop_a().id;
    engine.clock.node = engine.device_id;
    {
      auto writer = a->lock_writer();
      auto tx = writer->connection().begin();
      if (!sync::queue_finished_meetings(writer->connection(), kNowMs, engine.device_id))
        std::abort();
      vorma::bench::check(
          writer->connection().execute(fmt::format(
              "DELETE FROM sync_dirty; INSERT INTO sync_owed (peer, meetingId) "
              "SELECT '{}', id FROM meeting",
              vorma::sync::to_string(vorma::sync::testing::desktop_c().id))),
          "owe b");
      vorma::bench::check(database::commit_transaction(*tx), "commit owed");
    }
    engine.limits.passes_per_tick = 1;
    state.ResumeTiming();

    vorma::sync::Hlc b_clock;
    b_clock.node = vorma::sync::testing::desktop_c().id;
    const sync::ChangesetContext context{.sender = engine.device_id, .now_ms = kNowMs};
    double reading = 0, applying = 0;
    std::uint64_t bytes = 0, rows = 0, messages = 0;
    for (int pass = 0; pass < 100000; ++pass) {
      state.PauseTiming();
      if (!sync::snapshot_pass(engine, kNowMs)) std::abort();
      auto payloads = take_outbox(*a);
      state.ResumeTiming();
      if (payloads.empty()) break;
      for (const auto& payload : payloads) {
        start = Clock::now();
        auto schema = vorma::sync::read_probe(payload);
        auto changeset = vorma::sync::read_changeset(payload);
        if (!schema || !changeset) std::abort();
        reading += seconds_since(start);

        start = Clock::now();
        auto writer = b->lock_writer();
        vorma::bench::check_result(writer, "writer b");
        auto tx = writer->connection().begin();
        vorma::bench::check_result(tx, "begin apply");
        auto outcome = sync::apply_changeset(writer->connection(), b_clock, *changeset, context);
        if (!std::holds_alternative<sync::ChangesetApplied>(outcome)) {
          if (auto* failed = std::get_if<sync::ChangesetFailed>(&outcome))
            std::fprintf(stderr, "apply failed: %s\n", failed->text.c_str());
          std::abort();
        }
        vorma::bench::check(database::commit_transaction(*tx), "commit apply");
        applying += seconds_since(start);
        bytes += payload.size();
        rows += changeset->rows.size();
        ++messages;
      }
    }
    {
      auto writer = b->lock_writer();
      auto lines = database::query_value<std::int64_t>(writer->connection(),
                                                       "SELECT count(*) FROM segment");
      vorma::bench::check_result(lines, "count lines");
      if (lines->value_or(0) != meeting_count() * kLinesPerMeeting) {
        std::fprintf(stderr, "B holds %lld lines\n", static_cast<long long>(lines->value_or(0)));
        std::abort();
      }
    }
    std::fprintf(stderr,
                 "read: %.2f s for %llu messages, %.1f MB (%.1f MB/s)\n"
                 "apply: %.2f s for %llu rows (%.0f rows/s), %.1f MB (%.1f MB/s)\n",
                 reading, static_cast<unsigned long long>(messages), mb(bytes),
                 mb(bytes) / reading, applying, static_cast<unsigned long long>(rows),
                 static_cast<double>(rows) / applying, mb(bytes), mb(bytes) / applying);
    state.counters["read_s"] = reading;
    state.counters["apply_s"] = applying;
    state.counters["MB"] = mb(bytes);
    state.counters["rows_per_s"] = static_cast<double>(rows) / applying;

    state.PauseTiming();
    a.reset();
    b.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    state.ResumeTiming();
  }
}

BENCHMARK(BM_ApplySnapshots)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

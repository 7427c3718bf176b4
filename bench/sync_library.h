// The library the sync benchmarks exchange: ended meetings of 500 lines each
// (word timings and a voice embedding per line) with a summary, a note, an
// action point with its link and a tag, made reproducibly inside the
// caller's transaction.
//
//   vorma::bench::add_synced_meetings(conn, sync_bench_size("VORMA_BENCH_GATHER_MEETINGS"), now_s);
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/sync/store/stored_roster.h"
#include "bench/bench_library.h"
#include "vorma-sync-core/testing/roster_fixture.h"

namespace vorma::bench {

// Builds test rows by writing straight into the library's tables with SQL. `fill_grouped_library`
// is the full path: it locks the writer, opens one transaction, stores the roster, lets
// `add_synced_meetings` insert every row, and commits. `add_synced_meetings` neither locks nor
// commits, so its caller must hold the connection and commit afterwards. Ids, times and embeddings
// are computed from the meeting and line index, so the same count and `now_s` give the same rows.
inline constexpr int kSyncLinesPerMeeting = 500;

// 1,000 meetings, or the number in `variable` for a quicker look.
inline int sync_bench_size(const char* variable) {
  // An unset variable, text without a leading number, zero and a negative number all end at the
  // default: "250" gives 250, "abc" is read as 0 and gives 1000.
  const char* set = std::getenv(variable);
  const int count = set ? std::atoi(set) : 0;
  return count > 0 ? count : 1000;
}

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// 256 finite floats, different for every seed.
inline std::vector<std::uint8_t> bench_embedding(int seed) {
  std::vector<std::uint8_t> bytes(1024);
  for (std::size_t i = 0; i < 256; ++i) {
    // For the non-negative seeds used here the remainder is 0 to 996, so values stay in [0, 1):
    // seed 1 starts at 31 / 997, about 0.031. Each step in seed shifts the sequence by 31 places.
    const float value = static_cast<float>((seed * 31 + static_cast<int>(i)) % 997) / 997.0f;
    std::memcpy(bytes.data() + 4 * i, &value, 4);
  }
  return bytes;
}

// `count` meetings that started a month before `now_s`, a thousand seconds apart.
inline void add_synced_meetings(app::database::Connection& conn, int count, double now_s) {
  auto meeting = conn.prepare("INSERT INTO meeting (id, title, startedAt, endedAt, state) VALUES "
                              "(?1, ?2, ?3, ?4, 'ended')");
  auto segment = conn.prepare(
      "INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt, "
      "wordTimings, embedding, embeddingWindowLenSec) VALUES (?1, ?2, 'mic', ?3, ?4, ?5, ?6, ?7, "
      "?8, 3)");
  check_result(meeting, "prepare meeting");
  check_result(segment, "prepare segment");
  check(conn.execute("INSERT INTO tag (id, name, hue, createdAt) VALUES "
                     "('tag-work', 'Work', 10, 1), ('tag-home', 'Home', 200, 1)"),
        "tags");
  const std::string words = R"([{"w":"we","s":0.0,"e":0.2},{"w":"agreed","s":0.2,"e":0.6},)"
                            R"({"w":"to","s":0.6,"e":0.7},{"w":"review","s":0.7,"e":1.1},)"
                            R"({"w":"the","s":1.1,"e":1.2},{"w":"budget","s":1.2,"e":1.7}])";
  for (int m = 0; m < count; ++m) {
    const std::string id = fixture_id(1, m);
    // Starts are 1,000 s apart and a meeting lasts 900 s, so meetings never overlap. The offset
    // from the month-old start reaches `now_s` at m = 2592, so up to 2,592 meetings all lie in the
    // past.
    const double started = now_s - 86400.0 * 30 + m * 1000.0;
    check(meeting->bind_all(id, "Weekly sync " + std::to_string(m), started, started + 900),
          "bind meeting");
    check_result(meeting->run(), "meeting");
    for (int l = 0; l < kSyncLinesPerMeeting; ++l) {
      check(segment->bind_all(id + "-" + std::to_string(l), id,
                              fmt::format("line {} we agreed to review the budget next week", l),
                              l * 1.8, l * 1.8 + 1.7, started + l * 1.8, words,
                              bench_embedding(m * kSyncLinesPerMeeting + l)),
            "bind segment");
      check_result(segment->run(), "segment");
    }
    // All these rows carry the meeting's end time. Odd meetings get the Work tag and even ones
    // Home, and the action point is inserted before the link that names it.
    check(conn.execute(fmt::format(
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
}

// A library of a group of three desktops holding `count` such meetings.
inline void fill_grouped_library(app::database::DbPool& pool, int count, double now_s) {
  auto writer = pool.lock_writer();
  check_result(writer, "writer");
  auto& conn = writer->connection();
  auto tx = conn.begin();
  check_result(tx, "begin");
  const auto roster = vorma::sync::testing::group_of_three();
  if (auto stored = app::sync::init_roster(conn, roster.group_id, roster.records); !stored) {
    std::fprintf(stderr, "init roster: %s\n", stored.error().c_str());
    std::abort();
  }
  add_synced_meetings(conn, count, now_s);
  check(app::database::commit_transaction(*tx), "commit");
}

} // namespace vorma::bench

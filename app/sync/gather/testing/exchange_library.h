// A library that belongs to a sync group (desktop A, which founded it, phone
// B and desktop C) with an engine for A on it, ways to seed meetings with all
// their synced rows, and a reader of the queued outbox messages back through
// the change-set codec.
//
//   class Gathering : public testing::ExchangeLibraryTest {};
//   TEST_F(Gathering, ...) { seed_meeting("m1", 2); ASSERT_EQ(gather(), ""); auto sent = outbox();
//   }
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/database/testing/library_fixture.h"
#include "app/sync/engine/sync_engine.h"
#include "app/sync/store/stored_roster.h"
#include "vorma-sync-core/exchange/changeset.h"
#include "vorma-sync-core/stream_io.h"
#include "vorma-sync-core/testing/roster_fixture.h"

namespace vorma::app::sync::testing {

inline constexpr std::uint64_t kNowS = 1'800'000'000;
inline constexpr std::uint64_t kNowMs = kNowS * 1000;

// `floats` little-endian floats of `fill`.
inline std::vector<std::uint8_t> embedding_bytes(std::size_t floats, float fill = 0.25f) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < floats; ++i) {
    const auto bits = std::bit_cast<std::uint32_t>(fill);
    for (std::size_t b = 0; b < 4; ++b)
      bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * b)));
  }
  return bytes;
}

inline std::string hex_blob(const std::vector<std::uint8_t>& bytes) {
  std::string out = "X'";
  for (auto byte : bytes)
    out += fmt::format("{:02x}", byte);
  return out + "'";
}

// The statements that make the meeting `ExchangeLibraryTest::seed_meeting` describes.
inline std::string seed_meeting_sql(std::string_view id, int lines, std::string_view tag = "t1",
                                    double started = kNowS - 86400.0) {
  std::string sql = fmt::format("INSERT INTO meeting (id, title, startedAt, endedAt, state) "
                                "VALUES ('{0}', 'Meeting {0}', {1}, {1} + 600, 'ended');",
                                id, started);
  for (int i = 0; i < lines; ++i)
    sql += fmt::format(
        "INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt, "
        "wordTimings, embedding, embeddingWindowLenSec) VALUES ('{0}-s{1}', '{0}', 'mic', "
        "'line {1} of {0}', {1}, {1} + 1, {2}, '[[0,0.5]]', {3}, 3);",
        id, i, started + i, hex_blob(embedding_bytes(256)));
  sql += fmt::format("INSERT INTO summary (id, meetingId, kind, content, createdAt) "
                     "VALUES ('{0}-sum', '{0}', 'overview', 'All agreed', {1});",
                     id, started + 700);
  sql += fmt::format("INSERT INTO note (id, meetingId, text, createdAt, updatedAt) "
                     "VALUES ('{0}-n', '{0}', 'remember', {1}, {1});",
                     id, started + 10);
  sql += fmt::format("INSERT INTO action_point (id, sourceMeetingId, description, createdAt, "
                     "updatedAt) VALUES ('{0}-ap', '{0}', 'send notes', {1}, {1});",
                     id, started + 20);
  sql += fmt::format("INSERT INTO action_point_meeting (actionPointId, meetingId, linkedAt) "
                     "VALUES ('{0}-ap', '{0}', {1});",
                     id, started + 20);
  if (!tag.empty()) {
    sql += fmt::format("INSERT OR IGNORE INTO tag (id, name, hue, createdAt) "
                       "VALUES ('{0}', 'Tag {0}', 120, 1);",
                       tag);
    sql +=
        fmt::format("INSERT INTO meeting_tag (meetingId, tagId, addedAt) VALUES ('{}', '{}', {});",
                    id, tag, started + 30);
  }
  return sql;
}

// One queued outbox row with its payload read back.
struct QueuedMessage {
  int kind = 0;
  vorma::sync::Changeset changeset;
  std::string payload;
  std::string recipients;
  std::string meetings;
  std::string dictations;
};

class ExchangeLibraryTest : public database::testing::LibraryTest {
protected:
  void SetUp() override {
    LibraryTest::SetUp();
    const vorma::sync::Roster roster = vorma::sync::testing::group_of_three();
    {
      auto writer = pool().lock_writer();
      ASSERT_TRUE(writer);
      auto stored = init_roster(writer->connection(), roster.group_id, roster.records);
      ASSERT_TRUE(stored) << stored.error();
    }
    engine_.db = pool_;
    engine_.device_id = vorma::sync::testing::desktop_a().id;
    engine_.clock.node = engine_.device_id;
  }

  static std::string a_hex() {
    return vorma::sync::to_string(vorma::sync::testing::desktop_a().id);
  }
  static std::string c_hex() {
    return vorma::sync::to_string(vorma::sync::testing::desktop_c().id);
  }

  // An ended meeting recorded here long ago with `lines` lines (word
  // timings and a 1024-byte embedding each), a summary, a note without an
  // author, an action point linked to it, and tag `tag` (made when missing).
  void seed_meeting(std::string_view id, int lines, std::string_view tag = "t1",
                    double started = kNowS - 86400.0) {
    exec(seed_meeting_sql(id, lines, tag, started));
  }

  // Marks an item again as the application does after an edit.
  void mark(std::string_view kind, std::string_view id) {
    exec(fmt::format("INSERT INTO sync_dirty (kind, id) VALUES ('{}', '{}') "
                     "ON CONFLICT(kind, id) DO UPDATE SET gen = gen + 1",
                     kind, id));
  }

  std::vector<QueuedMessage> outbox() {
    std::vector<QueuedMessage> messages;
    auto writer = pool().lock_writer();
    EXPECT_TRUE(writer);
    auto stmt = writer->connection().prepare(
        "SELECT kind, payload, recipients, meetings, dictations FROM sync_outbox ORDER BY id");
    EXPECT_TRUE(stmt);
    while (auto more = stmt->step()) {
      if (!*more) break;
      QueuedMessage message;
      message.kind = static_cast<int>(stmt->column_int64(0));
      auto blob = stmt->column_blob(1);
      auto body = vorma::sync::read_body_to_end(
          {reinterpret_cast<const std::uint8_t*>(blob.data()), blob.size()});
      EXPECT_TRUE(body) << body.error().text();
      if (!body) continue;
      EXPECT_EQ(body->kind, message.kind);
      message.payload.assign(body->payload.begin(), body->payload.end());
      auto read = vorma::sync::read_changeset(message.payload);
      EXPECT_TRUE(read) << read.error().text();
      if (read) message.changeset = std::move(*read);
      message.recipients = stmt->column_text(2);
      message.meetings = stmt->column_text(3);
      message.dictations = stmt->column_text(4);
      messages.push_back(std::move(message));
    }
    return messages;
  }

  SyncEngine engine_;
};

// The rows' "tbl/pk" in order, joined by spaces.
inline std::string row_names(const std::vector<vorma::sync::RowChange>& rows) {
  std::string out;
  for (const auto& row : rows)
    out += (out.empty() ? "" : " ") + row.tbl + "/" + row.pk;
  return out;
}

// The field names of a row, joined by commas.
inline std::string field_names(const vorma::sync::RowChange& row) {
  std::string out;
  for (const auto& [name, field] : row.fields)
    out += (out.empty() ? "" : ",") + name;
  return out;
}

} // namespace vorma::app::sync::testing

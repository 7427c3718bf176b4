// Two desktops, A and B, each with its own data folder, real library file
// and engine, talking through one local sync server. A test-only join puts
// them in one group: A's genesis, then B's add record and phone P's, on the
// server and stored on both; each holds both profiles. Meetings and
// dictations are seeded on either side, and `tick` runs the exchange steps
// of one side at an injected time.
//
//   class Exchange : public testing::TwoEngines {};
//   TEST_F(Exchange, ...) {
//     auto id = seed_meeting(a, 3);
//     exchange(later(0));                 // A's steps, B's, then A's again
//     EXPECT_EQ(rows(b, "SELECT count(*) FROM segment"), "3");
//   }
#pragma once

#include <bit>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/database/pool.h"
#include "app/database/testing/library_fixture.h"
#include "app/sync/engine/sync_engine.h"
#include "app/sync/engine/tick_report.h"
#include "app/sync/exchange/exchange_steps.h"
#include "app/sync/exchange/testing/pair_join.h"
#include "app/sync/mailbox/http_mailbox.h"
#include "app/sync/store/stored_roster.h"
#include "app/sync/store/sync_state.h"
#include "tests/sync_server/local_sync_server.h"
#include "vorma-core/ids.h"
#include "vorma-core/testing/temp_dir.h"
#include "vorma-sync-core/exchange/changeset.h"
#include "vorma-sync-core/exchange/profile_message.h"
#include "vorma-sync-core/stream_io.h"
#include "vorma-sync-core/testing/opening_fixture.h"

namespace vorma::app::sync::testing {

namespace vs = vorma::sync;

// One desktop of the pair: its data folder, library and engine.
struct Desktop {
  explicit Desktop(const vs::testing::Member& who, std::string_view name)
      : member(&who), folder(std::string("vorma-exchange-") + std::string(name)) {}

  const vs::testing::Member* member;
  vorma::testing::TempFolder folder;
  std::shared_ptr<database::DbPool> db;
  std::shared_ptr<SyncEngine> engine;

  std::string hex() const { return vs::to_string(member->record.id); }
  const std::filesystem::path& data_dir() const { return folder.path(); }
};

// `floats` little-endian copies of `fill`, as an embedding is stored.
inline std::string embedding_literal(std::size_t floats, float fill) {
  std::string out = "X'";
  const auto bits = std::bit_cast<std::uint32_t>(fill);
  for (std::size_t i = 0; i < floats; ++i)
    for (int b = 0; b < 4; ++b)
      out += fmt::format("{:02x}", static_cast<std::uint8_t>(bits >> (8 * b)));
  return out + "'";
}

class TwoEngines : public ::testing::Test {
protected:
  static constexpr std::uint64_t kHourMs = 3'600'000;

  void SetUp() override {
    roster = pair_roster();
    open(a);
    open(b);
    join();
  }

  // The time of the tests' first tick: now, so that the server's clock and
  // the steps' agree; later ticks add to it.
  const std::uint64_t t0 = now_ms();
  std::uint64_t later(std::uint64_t ms) const { return t0 + ms; }

  void open(Desktop& desk) {
    auto opened = database::open_library_database(desk.data_dir());
    ASSERT_TRUE(opened) << opened.error().message;
    desk.db = *opened;
    auto identity = std::make_shared<SyncIdentity>();
    identity->keys = desk.member->identity.keys;
    identity->age_secret = desk.member->identity.age_secret;
    auto engine = std::make_shared<SyncEngine>();
    engine->db = desk.db;
    engine->identity = std::move(identity);
    engine->device_id = desk.member->record.id;
    engine->clock.node = engine->device_id;
    engine->outgoing_dir = desk.data_dir() / "sync" / "outgoing";
    engine->backups_dir = desk.data_dir() / "sync" / "backups";
    engine->incoming_dir = incoming_dir(desk.data_dir());
    std::filesystem::create_directories(engine->outgoing_dir);
    auto mailbox =
        make_http_mailbox({.address = server.base(), .tls_required = false}, HttpMailboxOptions{});
    ASSERT_TRUE(mailbox) << mailbox.error();
    engine->mailbox = *mailbox;
    desk.engine = std::move(engine);
  }

  // The test-only join: the chain on the server and stored on both, and
  // both profiles on both.
  void join() {
    auto on = put_on_server(roster, *a.engine->mailbox, *b.engine->mailbox);
    ASSERT_TRUE(on) << on.error();
    for (Desktop* desk : {&a, &b}) {
      auto writer = desk->db->lock_writer();
      ASSERT_TRUE(writer);
      auto stored = store_pair(writer->connection(), roster);
      ASSERT_TRUE(stored) << stored.error();
    }
  }

  // Makes `to` owed every meeting and dictation `from` holds now, as a join
  // does, all of them offered to the group before.
  void owe_everything(Desktop& from, const Desktop& to) {
    exec(from, fmt::format("INSERT OR IGNORE INTO sync_sent (meetingId, origin, at) "
                           "SELECT id, '{0}', 1 FROM meeting; "
                           "INSERT OR IGNORE INTO sync_dictation_sent (dictationId, origin, at) "
                           "SELECT id, '{0}', 1 FROM dictation",
                           from.hex()));
    exec(from, fmt::format("INSERT OR IGNORE INTO sync_owed (peer, meetingId) "
                           "SELECT '{0}', id FROM meeting; "
                           "INSERT OR IGNORE INTO sync_owed_dictation (peer, dictationId) "
                           "SELECT '{0}', id FROM dictation",
                           to.hex()));
  }

  // One tick's exchange steps on `desk`; the step failures it met.
  TickReport tick(Desktop& desk, std::uint64_t at, const ExchangeHooks& hooks = {}) {
    TickReport report;
    auto ran = run_exchange_steps(*desk.engine, report, at, hooks);
    EXPECT_TRUE(ran) << ran.error();
    return report;
  }

  // A's steps, then B's, then A's again (so A takes in what B answered).
  void exchange(std::uint64_t at) {
    for (Desktop* desk : {&a, &b, &a}) {
      const TickReport report = tick(*desk, at);
      for (const auto& problem : report.problems)
        ADD_FAILURE() << (desk == &a ? "A" : "B") << ": " << problem;
    }
  }

  void exec(Desktop& desk, std::string_view sql) {
    auto writer = desk.db->lock_writer();
    ASSERT_TRUE(writer) << writer.error().message;
    EXPECT_EQ(database::testing::try_exec(writer->connection(), sql), "") << sql;
  }
  std::string rows(Desktop& desk, std::string_view sql) {
    auto writer = desk.db->lock_writer();
    if (!writer) return "error: " + writer.error().message;
    return database::testing::rows_text(writer->connection(), sql);
  }

  // From now on every message queued in `desk`'s outbox is copied into
  // `test_sent`, so a test can read what was sent after the upload removed it.
  void capture_outbox(Desktop& desk) {
    exec(desk, "CREATE TABLE IF NOT EXISTS test_sent (kind INTEGER, payload BLOB); "
               "CREATE TRIGGER IF NOT EXISTS test_capture_outbox AFTER INSERT ON sync_outbox "
               "BEGIN INSERT INTO test_sent VALUES (NEW.kind, NEW.payload); END");
  }
  // The change sets captured on `desk` since `capture_outbox`, oldest first;
  // `clear` forgets them.
  std::vector<vs::Changeset> sent_changesets(Desktop& desk, bool clear = true) {
    std::vector<vs::Changeset> out;
    {
      auto writer = desk.db->lock_writer();
      EXPECT_TRUE(writer);
      auto stmt = writer->connection().prepare(
          "SELECT payload FROM test_sent WHERE kind IN (1, 2) ORDER BY rowid");
      EXPECT_TRUE(stmt);
      while (auto more = stmt->step()) {
        if (!*more) break;
        auto blob = stmt->column_blob(0);
        auto body =
            vs::read_body_to_end({reinterpret_cast<const std::uint8_t*>(blob.data()), blob.size()});
        EXPECT_TRUE(body) << body.error().text();
        if (!body) continue;
        auto read = vs::read_changeset(std::string_view(
            reinterpret_cast<const char*>(body->payload.data()), body->payload.size()));
        EXPECT_TRUE(read) << read.error().text();
        if (read) out.push_back(std::move(*read));
      }
    }
    if (clear) exec(desk, "DELETE FROM test_sent");
    return out;
  }

  // Every message stored in `desk`'s inbox is also copied into
  // `test_inbox`, as collected, so that a test can deliver it again.
  void capture_inbox(Desktop& desk) {
    exec(desk, "CREATE TABLE IF NOT EXISTS test_inbox AS SELECT * FROM sync_inbox WHERE 0; "
               "CREATE TRIGGER IF NOT EXISTS test_capture_inbox AFTER INSERT ON sync_inbox "
               "BEGIN INSERT INTO test_inbox SELECT * FROM sync_inbox WHERE rowid = NEW.rowid; "
               "END");
  }
  // The captured messages, pending again, as if delivered a second time.
  void deliver_again(Desktop& desk) {
    exec(desk, "INSERT OR IGNORE INTO sync_inbox SELECT * FROM test_inbox");
    exec(desk, "UPDATE sync_inbox SET state = 'pending', attempts = 0, hold_reason = NULL "
               "WHERE message_id IN (SELECT message_id FROM test_inbox)");
  }

  // An ended meeting that started `age` before t0 (two hours at least, so it
  // has settled) with `lines` lines carrying word timings and a 256-float
  // embedding, a summary, a note, an action point and tag "Team".
  std::string seed_meeting(Desktop& desk, int lines, std::uint64_t age = 3 * kHourMs,
                           std::string id = new_uuid_v4()) {
    const double started = static_cast<double>(t0 - age) / 1000.0;
    exec(desk, fmt::format("INSERT INTO meeting (id, title, startedAt, endedAt, state) "
                           "VALUES ('{0}', 'Meeting {0}', {1}, {1} + 600, 'ended')",
                           id, started));
    for (int i = 0; i < lines; ++i)
      exec(desk,
           fmt::format("INSERT INTO segment (id, meetingId, source, text, startTime, endTime, "
                       "createdAt, wordTimings, embedding, embeddingWindowLenSec) VALUES "
                       "('{0}-s{1}', '{0}', 'mic', 'line {1}', {1}, {1} + 1, {2}, "
                       "'[[0,0.5]]', {3}, 3)",
                       id, i, started + i, embedding_literal(256, 0.25f)));
    exec(desk, fmt::format("INSERT INTO summary (id, meetingId, kind, content, createdAt) "
                           "VALUES ('{0}-sum', '{0}', 'overview', 'All agreed', {1})",
                           id, started + 700));
    exec(desk, fmt::format("INSERT INTO note (id, meetingId, text, createdAt, updatedAt) "
                           "VALUES ('{0}-n', '{0}', 'remember', {1}, {1})",
                           id, started + 10));
    exec(desk, fmt::format("INSERT INTO action_point (id, sourceMeetingId, description, "
                           "createdAt, updatedAt) VALUES ('{0}-ap', '{0}', 'send notes', {1}, {1})",
                           id, started + 20));
    exec(desk, fmt::format("INSERT INTO action_point_meeting (actionPointId, meetingId, linkedAt) "
                           "VALUES ('{0}-ap', '{0}', {1})",
                           id, started + 20));
    exec(desk, "INSERT OR IGNORE INTO tag (id, name, hue, createdAt) VALUES ('tag-team', 'Team', "
               "120, 1)");
    exec(desk, fmt::format("INSERT INTO meeting_tag (meetingId, tagId, addedAt) "
                           "VALUES ('{}', 'tag-team', {})",
                           id, started + 30));
    return id;
  }

  // A dictation made `age` before t0.
  std::string seed_dictation(Desktop& desk, std::string_view text, std::uint64_t age = kHourMs) {
    const std::string id = new_uuid_v4();
    exec(desk, fmt::format("INSERT INTO dictation (id, text, createdAt, durationMs, wordCount) "
                           "VALUES ('{}', '{}', {}, 4000, 2)",
                           id, text, static_cast<double>(t0 - age) / 1000.0));
    return id;
  }

  vorma::sync_server::LocalSyncServer server;
  vs::Roster roster;
  Desktop a{desk_a(), "a"};
  Desktop b{desk_b(), "b"};
};

} // namespace vorma::app::sync::testing

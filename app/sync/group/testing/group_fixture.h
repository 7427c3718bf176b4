// One desktop for the group tests: a real library file in a scratch data
// folder and an engine with a fixed identity whose mailbox is the local
// sync server (or, for a network that is down, a port nothing listens on).
// Helpers run SQL on the writer, read `sync_state`, and decode what the
// outbox holds.
//
//   class Founding : public testing::GroupDesktop {};
//   TEST_F(Founding, ...) { auto clock = engine->lock(); forget_group(*engine, ...); }
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/database/pool.h"
#include "app/database/testing/library_fixture.h"
#include "app/sync/engine/sync_engine.h"
#include "app/sync/mailbox/http_mailbox.h"
#include "app/sync/store/stored_roster.h"
#include "app/sync/store/sync_state.h"
#include "tests/sync_server/local_sync_server.h"
#include "vorma-core/testing/temp_dir.h"
#include "vorma-sync-core/exchange/profile_message.h"
#include "vorma-sync-core/stream_io.h"
#include "vorma-sync-core/testing/opening_fixture.h"

namespace vorma::app::sync::testing {

namespace vs = vorma::sync;

// One outbox entry as queued: its kind, decoded payload and recipients' JSON.
struct QueuedOutboxEntry {
  int kind = 0;
  std::string payload;
  std::string recipients;
};

class GroupDesktop : public ::testing::Test {
protected:
  void SetUp() override {
    auto opened = database::open_library_database(folder.path());
    ASSERT_TRUE(opened) << opened.error().message;
    db = *opened;
    engine = make_engine(vs::testing::member_a());
  }

  std::shared_ptr<SyncEngine> make_engine(const vs::testing::Member& who) {
    auto identity = std::make_shared<SyncIdentity>();
    identity->keys = who.identity.keys;
    identity->age_secret = who.identity.age_secret;
    auto made = std::make_shared<SyncEngine>();
    made->db = db;
    made->identity = std::move(identity);
    made->device_id = who.record.id;
    made->clock.node = made->device_id;
    made->outgoing_dir = folder.path() / "sync" / "outgoing";
    made->backups_dir = folder.path() / "sync" / "backups";
    made->incoming_dir = incoming_dir(folder.path());
    made->mailbox = mailbox_at(server.base());
    return made;
  }

  static std::shared_ptr<Mailbox> mailbox_at(const std::string& base) {
    auto mailbox = make_http_mailbox({.address = base, .tls_required = false}, HttpMailboxOptions{});
    EXPECT_TRUE(mailbox) << mailbox.error();
    return mailbox ? *mailbox : nullptr;
  }
  // A mailbox whose server has gone: its port was bound once and is closed now.
  static std::shared_ptr<Mailbox> unreachable_mailbox() {
    std::string base;
    {
      vorma::sync_server::LocalSyncServer gone;
      base = gone.base();
    }
    return mailbox_at(base);
  }

  void exec(std::string_view sql) {
    auto writer = db->lock_writer();
    ASSERT_TRUE(writer) << writer.error().message;
    EXPECT_EQ(database::testing::try_exec(writer->connection(), sql), "") << sql;
  }
  std::string rows(std::string_view sql) {
    auto writer = db->lock_writer();
    if (!writer) return "error: " + writer.error().message;
    return database::testing::rows_text(writer->connection(), sql);
  }
  std::optional<std::string> state(std::string_view key) {
    auto writer = db->lock_writer();
    EXPECT_TRUE(writer);
    auto value = read_sync_state(writer->connection(), key);
    EXPECT_TRUE(value) << value.error();
    return value ? *value : std::nullopt;
  }

  // Stores `roster` as this desktop's group.
  void store_roster(const vs::Roster& roster) {
    auto writer = db->lock_writer();
    ASSERT_TRUE(writer);
    auto stored = init_roster(writer->connection(), roster.group_id, roster.records);
    ASSERT_TRUE(stored) << stored.error();
  }

  // Every outbox entry in queue order.
  std::vector<QueuedOutboxEntry> outbox() {
    std::vector<QueuedOutboxEntry> out;
    auto writer = db->lock_writer();
    EXPECT_TRUE(writer);
    auto stmt = writer->connection().prepare(
        "SELECT kind, payload, recipients FROM sync_outbox ORDER BY id");
    EXPECT_TRUE(stmt);
    for (;;) {
      auto more = stmt->step();
      EXPECT_TRUE(more);
      if (!more || !*more) break;
      auto blob = stmt->column_blob(1);
      auto body =
          vs::read_body_to_end({reinterpret_cast<const std::uint8_t*>(blob.data()), blob.size()});
      EXPECT_TRUE(body) << body.error().text();
      out.push_back({.kind = static_cast<int>(stmt->column_int64(0)),
                     .payload = body ? std::string(body->payload.begin(), body->payload.end())
                                     : std::string(),
                     .recipients = std::string(stmt->column_text(2))});
    }
    return out;
  }

  static std::string hex(const vs::testing::Member& who) { return vs::to_string(who.record.id); }
  static std::string hlc_text(const vs::testing::Member& who, std::uint64_t wall,
                              std::uint32_t counter = 0) {
    return vs::format_hlc({.node = who.record.id, .wall_ms = wall, .counter = counter});
  }
  // Stores `who`'s profile as a received one would be.
  void store_profile_row(const vs::testing::Member& who, std::string_view name,
                         std::string_view kind = "linux") {
    exec("INSERT INTO sync_state (k, v) VALUES ('profile:" + hex(who) + "', '" +
         vs::write_profile({.name = std::string(name),
                            .kind = std::string(kind),
                            .hlc = hlc_text(who, 1)}) +
         "')");
  }

  vorma::sync_server::LocalSyncServer server;
  vorma::testing::TempFolder folder{"vorma-group"};
  std::shared_ptr<database::DbPool> db;
  std::shared_ptr<SyncEngine> engine;
};

} // namespace vorma::app::sync::testing

// A library with a stored group (desktop A made it, added phone B, then
// desktop C), an engine on it as desktop A, inbox rows put straight into
// `sync_inbox`, and a fake importer behind the engine's listener.
#pragma once

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/database/testing/library_fixture.h"
#include "app/engine/import/companion_imports.h"
#include "app/sync/engine/sync_engine.h"
#include "app/sync/real/sync_listener.h"
#include "app/sync/store/profiles.h"
#include "app/sync/store/stored_roster.h"
#include "app/sync/store/sync_state.h"
#include "vorma-sync-core/exchange/hlc.h"
#include "vorma-sync-core/testing/roster_fixture.h"

namespace vorma::app::sync::testing {

namespace roster_fixture = vorma::sync::testing;

// The importer as the applier sees it: a state per meeting (255: none) and
// what it was asked.
class FakeImporter final : public SyncListener {
public:
  // The applier tests record nothing for these four notifications, so they are empty.
  void status_changed(const nlohmann::ordered_json&) override {}
  void changes_applied(std::span<const std::string>) override {}
  void attribute_received() override {}
  void group_changed() override {}
  void enqueue_recording(const engine::StagedRecording& staged) override {
    // Keeps a copy in call order, so a test can check both what was queued and how often.
    enqueued.push_back(staged);
  }
  std::uint8_t recording_state(std::string_view meeting_id) override {
    // A meeting that the test didn't put in `states` reads as 255. The lookup uses find, so asking
    // never adds an entry.
    auto it = states.find(std::string(meeting_id));
    return it == states.end() ? 255 : it->second;
  }
  void forget_recording(std::string_view meeting_id) override {
    // Only notes the request: the entry in `states` stays, and a later recording_state() still
    // returns it.
    forgotten.emplace_back(meeting_id);
  }

  // Set by the test before the applier runs; the two lists below are filled by the calls.
  std::map<std::string, std::uint8_t> states;
  std::vector<engine::StagedRecording> enqueued;
  std::vector<std::string> forgotten;
};

// The ids come from the same roster fixture that supplies the group stored in SetUp().
inline vorma::sync::DeviceId device_a() { return roster_fixture::desktop_a().id; }
inline vorma::sync::DeviceId phone_b() { return roster_fixture::phone_b().id; }
inline vorma::sync::DeviceId device_c() { return roster_fixture::desktop_c().id; }
inline std::string hex(const vorma::sync::DeviceId& id) { return vorma::sync::to_string(id); }

// Builds the text form of a clock, so tests can place one change before or after another by
// choosing the wall time and counter.
inline std::string clock_text(std::uint64_t wall, std::uint32_t counter,
                              const vorma::sync::DeviceId& node) {
  return vorma::sync::format_hlc({.node = node, .wall_ms = wall, .counter = counter});
}

class ApplierTest : public database::testing::LibraryTest {
protected:
  // The base class goes first because the lines below use its pool and folder. The engine and its
  // clock are given the same device id, so clocks made by this engine carry the id of desktop A.
  void SetUp() override {
    LibraryTest::SetUp();
    engine = std::make_shared<SyncEngine>();
    engine->db = pool_;
    engine->device_id = device_a();
    engine->clock.node = device_a();
    engine->incoming_dir = dir_.path() / "sync" / "incoming";
    engine->backups_dir = dir_.path() / "sync" / "backups";
    engine->outgoing_dir = dir_.path() / "sync" / "outgoing";
    // Just the incoming folder is created; the backups and outgoing paths are set but not created
    // here.
    std::filesystem::create_directories(engine->incoming_dir);
    const auto roster = roster_fixture::group_of_three();
    auto writer = pool().lock_writer();
    ASSERT_TRUE(writer);
    // Without a stored roster, applying a profile message would fail before reaching the checks
    // under test.
    ASSERT_TRUE(init_roster(writer->connection(), roster.group_id, roster.records));
  }

  // Kept out of SetUp() so that a test can also run the engine with no importer attached.
  void attach_importer() { engine->host.store(importer); }

  // Writes the row straight into the sync state, without going through store_profile(). The clock
  // has wall time 1 and counter 0, so a profile sent with a later wall time, such as 2, counts as
  // newer.
  void put_profile(const vorma::sync::DeviceId& device, std::string name) {
    auto writer = pool().lock_writer();
    // A failed ASSERT leaves this helper but not the calling test, which goes on with the failure
    // recorded.
    ASSERT_TRUE(writer);
    ASSERT_TRUE(write_sync_state(
        writer->connection(), "profile:" + hex(device),
        vorma::sync::write_profile(
            {.name = std::move(name), .kind = "windows", .hlc = clock_text(1, 0, device)})));
  }

  // Adds a pending row as if collection had stored it. The caller chooses `received_at`, so a test
  // can fix the order in which rows arrived.
  void put_inbox(std::string_view id, const vorma::sync::DeviceId& sender, int kind,
                 std::string_view payload, double received_at,
                 std::optional<std::string> hold_reason = std::nullopt) {
    auto writer = pool().lock_writer();
    ASSERT_TRUE(writer);
    // The cast stores the payload as a BLOB although it is passed as text. `attempts` isn't
    // listed, so it takes the column's default.
    auto done = database::run_statement(writer->connection(),
                                        "INSERT INTO sync_inbox (message_id, sender, kind, "
                                        "payload, state, hold_reason, received_at) "
                                        "VALUES (?1, ?2, ?3, CAST(?4 AS BLOB), 'pending', ?5, ?6)",
                                        id, hex(sender), kind, payload, hold_reason, received_at);
    ASSERT_TRUE(done) << done.error().message;
  }

  // One row per message, sorted by id so that the text compares the same on each run; a missing
  // hold reason shows as "-".
  std::string inbox() {
    return rows("SELECT message_id, state, attempts, coalesce(hold_reason, '-') FROM sync_inbox "
                "ORDER BY message_id");
  }
  std::string ledger() { return rows("SELECT message_id FROM sync_ledger ORDER BY message_id"); }

  void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    // Binary mode keeps the bytes as given, with no newline translation on Windows.
    std::ofstream(path, std::ios::binary) << bytes;
  }

  // Both are shared pointers held by the fixture, so a test can inspect them after the engine has
  // done its work.
  std::shared_ptr<SyncEngine> engine;
  std::shared_ptr<FakeImporter> importer = std::make_shared<FakeImporter>();
};

} // namespace vorma::app::sync::testing

// A library with this computer's engine (desktop A) and a sync core around
// it, for the status tests: the group of the exchange tests (A founded it,
// added desktop B, which added phone P) stored on demand, and helpers that
// fill the exchange's queues and collection's held deliveries.
//
//   class Status : public testing::StatusLibrary {};
//   TEST_F(Status, ...) { join(); inbox("m1", hex_b(), "pending", "roster:3"); status(); }
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"
#include "app/sync/engine/sync_engine.h"
#include "app/sync/exchange/testing/pair_join.h"
#include "app/sync/real/sync_core.h"
#include "app/sync/status/compute_status.h"

namespace vorma::app::sync::testing {

class StatusLibrary : public database::testing::LibraryTest {
public:
  // Open to the tests' tables of set-up steps.
  using LibraryTest::exec;
  using LibraryTest::pool;
  using LibraryTest::rows;

  // Any fixed time: the status reads "just received" against it.
  static constexpr std::uint64_t kNowMs = 1'800'000'000'000;
  static constexpr double kNowSeconds = kNowMs / 1000.0;

  void SetUp() override {
    LibraryTest::SetUp();
    engine = std::make_shared<SyncEngine>();
    engine->db = pool_;
    engine->device_id = desk_a().record.id;
    engine->clock.node = engine->device_id;
    opened = engine;
    core = SyncCore::create({.db = pool_,
                             .open_engine = [this](bool) -> EngineOpen { return opened; },
                             .pairing = slot});
  }

  static std::string hex(const vorma::sync::testing::Member& who) {
    return vorma::sync::to_string(who.record.id);
  }
  static std::string hex_a() { return hex(desk_a()); }
  static std::string hex_b() { return hex(desk_b()); }
  static std::string hex_p() { return hex(phone_p()); }

  // The group with both desktops' profiles ("Desk A", "Desk B", kind "linux").
  void join() {
    auto writer = pool().lock_writer();
    ASSERT_TRUE(writer);
    auto stored = store_pair(writer->connection(), pair_roster());
    ASSERT_TRUE(stored) << stored.error();
  }

  void profile(const std::string& device_hex, std::string_view name, std::string_view kind,
               std::string_view hlc) {
    exec(fmt::format("INSERT OR REPLACE INTO sync_state (k, v) VALUES ('profile:{}', "
                     "'{{\"name\":\"{}\",\"kind\":\"{}\",\"hlc\":\"{}\"}}')",
                     device_hex, name, kind, hlc));
  }
  void state(std::string_view key, std::string_view value) {
    exec(fmt::format("INSERT OR REPLACE INTO sync_state (k, v) VALUES ('{}', '{}')", key, value));
  }
  // A received message; `hold` "NULL" or a quoted SQL text.
  void inbox(std::string_view id, std::string_view sender, std::string_view state_text,
             std::string_view hold = "NULL", int kind = 1, double received_at = 1) {
    exec(fmt::format("INSERT INTO sync_inbox (message_id, sender, kind, payload, state, "
                     "hold_reason, received_at) VALUES ('{}', '{}', {}, X'', '{}', {}, {})",
                     id, sender, kind, state_text, hold, received_at));
  }
  void queued_outbox() {
    exec("INSERT INTO sync_outbox (kind, payload, recipients, state, created_at) "
         "VALUES (1, X'', '[]', 'queued', 1)");
  }
  // A delivery collection keeps waiting in memory.
  void hold(HoldKind kind, const vorma::sync::DeviceId& sender, std::uint8_t message = 1) {
    std::lock_guard lock(engine->collector.mutex);
    CollectorState::MessageId id{};
    id.fill(message);
    engine->collector.holds[id] = CollectHold{kind, 0, sender};
  }

  SyncStatus status() { return compute_status(*core, kNowMs); }

  std::shared_ptr<SyncEngine> engine;
  EngineOpen opened;
  std::shared_ptr<PairingSlot> slot = std::make_shared<PairingSlot>();
  std::shared_ptr<SyncCore> core;
};

} // namespace vorma::app::sync::testing

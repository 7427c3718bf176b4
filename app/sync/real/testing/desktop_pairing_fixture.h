// Helpers for the desktop pairing tests: relay ends that a connector hands
// out while the test keeps the other end, a group side that keeps the
// inviter's chain in memory and records what the joiner was welcomed with,
// an engine on known keys, a peer the test plays itself, and a wait for the
// pairing view.
//
//   auto [a, b] = memory_relay_pair();
//   ScriptedPairingPeer inviter(a, PairSide::A, "123456", "ABCD2345");
//   JoinPairingInput input{..., .connect = connector_of(b)};
//   auto shaken = inviter.handshake();
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/database/pool.h"
#include "app/sync/engine/sync_engine.h"
#include "app/sync/engine/testing/unused_mailbox.h"
#include "app/sync/pairing/attempt_waits.h"
#include "app/sync/pairing/group_side.h"
#include "app/sync/pairing/pair_messaging.h"
#include "app/sync/pairing/pairing_slot.h"
#include "app/sync/real/desktop_pairing.h"
#include "app/sync/real/join_pairing.h"
#include "app/sync/relay/testing/memory_relay.h"
#include "app/sync/store/stored_roster.h"
#include "platform/credentials/testing/memory_store.h"
#include "vorma-core/testing/temp_dir.h"
#include "vorma-sync-core/roster/chain.h"
#include "vorma-sync-core/roster/members.h"
#include "vorma-sync-core/testing/roster_fixture.h"

namespace vorma::app::sync::testing {

// A relay link that forwards to a memory end the test keeps.
class SharedRelayEnd final : public RelayLink {
public:
  explicit SharedRelayEnd(std::shared_ptr<MemoryRelayLink> end) : end_(std::move(end)) {}
  RelayReceive recv(SteadyTime deadline) override { return end_->recv(deadline); }
  std::expected<void, std::string> send_frame(vorma::sync::ByteView frame) override {
    return end_->send_frame(frame);
  }
  void poke() override { end_->poke(); }
  void close(std::chrono::milliseconds limit) override { end_->close(limit); }

private:
  std::shared_ptr<MemoryRelayLink> end_;
};

// Hands out `end`; counts the connects in `connects` when given.
inline PairRelayConnector connector_of(std::shared_ptr<MemoryRelayLink> end,
                                       std::shared_ptr<int> connects = nullptr) {
  return [end, connects](const SyncEndpoint&, std::string_view, SteadyTime, const WatchedByte&)
             -> std::expected<std::unique_ptr<RelayLink>, vorma::sync::PairingFailure> {
    if (connects) ++*connects;
    return std::make_unique<SharedRelayEnd>(end);
  };
}

// A connector that fails as a relay would.
inline PairRelayConnector failing_connector(vorma::sync::PairingFailure failure) {
  return [failure](const SyncEndpoint&, std::string_view, SteadyTime, const WatchedByte&)
             -> std::expected<std::unique_ptr<RelayLink>, vorma::sync::PairingFailure> {
    return std::unexpected(failure);
  };
}

inline std::shared_ptr<SyncEngine> engine_with_keys(const vorma::sync::DeviceKeys& keys,
                                                    std::shared_ptr<database::DbPool> db = {}) {
  auto identity = std::make_shared<SyncIdentity>();
  identity->keys = keys;
  auto engine = std::make_shared<SyncEngine>();
  engine->identity = identity;
  engine->device_id = keys.id();
  engine->db = std::move(db);
  return engine;
}

inline vorma::sync::DeviceRecord desktop_record_of(const vorma::sync::DeviceKeys& keys) {
  return vorma::sync::device_from_keys(keys.signing.public_key, keys.x25519,
                                       vorma::sync::DeviceRole::Desktop)
      .value();
}

// The inviter's group in memory (desktop A's genesis unless told otherwise)
// and the joiner's welcome as received.
class FakeDesktopGroupSide final : public PairingGroupSide {
  template <class F> auto locked(F&& f) const {
    std::lock_guard lock(mutex_);
    return f();
  }

public:
  struct Welcome {
    vorma::sync::GroupId group{};
    vorma::sync::Bytes chain;
    WireProfile inviter;
    vorma::sync::DeviceRecord self;
  };
  struct Join {
    vorma::sync::DeviceRecord device;
    std::string name;
    std::string kind;
  };

  FakeDesktopGroupSide()
      : roster_(vorma::sync::check_genesis(vorma::sync::testing::genesis_of_a()).value()) {}

  // Inviter side.
  void set_roster(vorma::sync::Roster roster) {
    locked([&] { roster_ = std::move(roster); });
  }
  void set_own_profile(WireProfile profile) {
    locked([&] { own_ = std::move(profile); });
  }
  void fail_context(std::string text) {
    locked([&] { context_error_ = std::move(text); });
  }
  // join_group answers `text`, adding the joiner first when `adds`.
  void fail_join(std::string text, bool adds) {
    locked([&] {
      join_error_ = std::move(text);
      join_adds_ = adds;
    });
  }
  void throw_on_join() {
    locked([&] { join_throws_ = true; });
  }
  std::vector<Join> joins() const {
    return locked([&] { return joins_; });
  }
  vorma::sync::Roster roster() const {
    return locked([&] { return roster_; });
  }

  // Joiner side.
  void fail_accept(std::string text) {
    locked([&] { accept_error_ = std::move(text); });
  }
  // Runs in place of recording the welcome (the real-thing tests store it).
  void on_accept(std::function<std::expected<void, std::string>(const Welcome&)> hook) {
    locked([&] { accept_hook_ = std::move(hook); });
  }
  std::optional<Welcome> welcome() const {
    return locked([&] { return welcome_; });
  }

  std::expected<PairingContext, std::string> load_pairing_context(SyncEngine&) override {
    return locked([&]() -> std::expected<PairingContext, std::string> {
      if (context_error_) return std::unexpected(*context_error_);
      return PairingContext{vorma::sync::encode_chain(roster_.records), own_};
    });
  }
  std::expected<void, std::string> join_group(SyncEngine&, const vorma::sync::DeviceRecord& joining,
                                              const vorma::sync::Signature64& join_sig,
                                              const std::string& name,
                                              const std::string& kind) override {
    std::lock_guard lock(mutex_);
    joins_.push_back({joining, name, kind});
    if (join_throws_) throw std::runtime_error("join task stopped");
    if (join_error_ && !join_adds_) return std::unexpected(*join_error_);
    auto record = add_record_for_member(vorma::sync::testing::desktop_keys_a(), roster_.records,
                                        roster_.group_id, joining, join_sig);
    if (record) {
      auto appended = vorma::sync::verify_roster_append(roster_, *record);
      if (!appended) return std::unexpected(appended.error().text());
    }
    if (join_error_) return std::unexpected(*join_error_);
    return {};
  }
  std::expected<void, std::string>
  accept_welcome_chain(SyncEngine&, const vorma::sync::GroupId& group,
                       const vorma::sync::Bytes& chain, const WireProfile& inviter,
                       const vorma::sync::DeviceRecord& self, const WireProfile&) override {
    std::function<std::expected<void, std::string>(const Welcome&)> hook;
    {
      std::lock_guard lock(mutex_);
      welcome_ = Welcome{group, chain, inviter, self};
      if (accept_error_) return std::unexpected(*accept_error_);
      hook = accept_hook_;
    }
    if (hook) return hook(Welcome{group, chain, inviter, self});
    return {};
  }
  std::expected<CompanionAdded, std::string>
  add_companion(SyncEngine&, const std::string&, const vorma::sync::DeviceRecord&,
                const vorma::sync::Signature64&) override {
    return std::unexpected(std::string("sync: not a phone pairing"));
  }
  std::expected<std::optional<bool>, std::string>
  settle_companion(SyncEngine&, const vorma::sync::DeviceId&) override {
    return std::optional<bool>{};
  }

private:
  mutable std::mutex mutex_;
  vorma::sync::Roster roster_;
  WireProfile own_{"Studio", "linux"};
  std::optional<std::string> context_error_;
  std::optional<std::string> join_error_;
  bool join_adds_ = false;
  bool join_throws_ = false;
  std::vector<Join> joins_;
  std::optional<std::string> accept_error_;
  std::function<std::expected<void, std::string>(const Welcome&)> accept_hook_;
  std::optional<Welcome> welcome_;
};

// The other desktop, played by the test on its own relay end.
class ScriptedPairingPeer {
public:
  ScriptedPairingPeer(std::shared_ptr<MemoryRelayLink> end, vorma::sync::PairSide side,
                      std::string code, std::string label)
      : end_(std::move(end)), side_(side), code_(std::move(code)), label_(std::move(label)),
        waits_(*end_, answer_, std::chrono::steady_clock::now() + std::chrono::seconds(10)) {}

  std::expected<std::string, vorma::sync::PairingFailure> handshake() {
    VORMA_ASSIGN_OR_RETURN(auto shaken, run_pairing_handshake(waits_, code_, label_, side_));
    channel_ = std::move(shaken.channel);
    return shaken.fingerprint;
  }
  std::expected<void, vorma::sync::PairingFailure> send(const vorma::sync::PairMsg& msg) {
    return send_pair_msg(*end_, channel_, msg);
  }
  std::expected<vorma::sync::PairMsg, vorma::sync::PairingFailure> recv() {
    return recv_pair_msg(waits_, channel_);
  }
  MemoryRelayLink& end() { return *end_; }

private:
  std::shared_ptr<MemoryRelayLink> end_;
  vorma::sync::PairSide side_;
  std::string code_;
  std::string label_;
  WatchedByte answer_;
  AttemptWaits waits_;
  vorma::sync::PairChannel channel_;
};

// Waits (at most 10 s, so a broken test ends) until the slot's view is in
// `phase`. It looks every few milliseconds: the view's watchers run under
// the slot's lock, where a waiter cannot take it.
inline bool wait_for_phase(const PairingSlot& slot, PairingPhase phase) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (slot.view().phase != phase) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A desktop as the joining side starts it: a data folder with its library,
// a credential store in memory, the engine slot over both, a pairing slot,
// and threads of its own for the pairing task (joined when it goes).
class PairingDesktop {
public:
  explicit PairingDesktop(SyncEndpoint endpoint = {}, bool unused_mailbox = true) {
    auto opened = database::open_library_database(dir_.path());
    if (!opened) throw std::runtime_error(opened.error().message);
    db = *opened;
    EngineSetup setup{.data_dir = dir_.path(),
                      .db = db,
                      .credentials = credentials,
                      .endpoint = endpoint,
                      .make_mailbox = {}};
    if (unused_mailbox)
      setup.make_mailbox = []() -> std::expected<std::shared_ptr<Mailbox>, std::string> {
        return std::make_shared<UnusedMailbox>();
      };
    engines = std::make_unique<EngineSlot>(std::move(setup));
    env.slot = slot;
    env.endpoint = std::move(endpoint);
    env.group = group;
    env.spawn = [this](std::string name, std::function<void()> work) {
      std::lock_guard lock(mutex_);
      spawned_names.push_back(name);
      threads_.emplace_back(std::move(work));
      return true;
    };
  }
  ~PairingDesktop() { join_tasks(); }
  PairingDesktop(const PairingDesktop&) = delete;
  PairingDesktop& operator=(const PairingDesktop&) = delete;

  void join_tasks() {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      threads.swap(threads_);
    }
    for (auto& thread : threads)
      thread.join();
  }
  // Stores `roster` as this desktop's group.
  void store_group(const vorma::sync::Roster& roster) {
    auto writer = db->lock_writer();
    ASSERT_TRUE(writer);
    ASSERT_TRUE(init_roster(writer->connection(), roster.group_id, roster.records));
  }

  std::shared_ptr<database::DbPool> db;
  std::shared_ptr<credentials::testing::MemoryCredentialStore> credentials =
      std::make_shared<credentials::testing::MemoryCredentialStore>();
  std::unique_ptr<EngineSlot> engines;
  std::shared_ptr<PairingSlot> slot = std::make_shared<PairingSlot>();
  std::shared_ptr<FakeDesktopGroupSide> group = std::make_shared<FakeDesktopGroupSide>();
  PairingEnv env;
  std::vector<std::string> spawned_names;

private:
  vorma::testing::TempFolder dir_{"vorma-desktop"};
  std::mutex mutex_;
  std::vector<std::thread> threads_;
};

inline constexpr std::string_view kTestLabel = "ABCD2345";
inline constexpr std::string_view kTestCode = "123456";

// The other desktop on `end`, playing `side` with the test's code and label.
inline ScriptedPairingPeer scripted_peer(std::shared_ptr<MemoryRelayLink> end,
                                         vorma::sync::PairSide side) {
  return ScriptedPairingPeer(std::move(end), side, std::string(kTestCode), std::string(kTestLabel));
}

// Desktop A (the inviter, owner of group one) and desktop B (the joiner,
// with a library of its own), their slots, group sides and one relay room.
class DesktopPairingTest : public ::testing::Test {
public:
  void SetUp() override {
    auto opened = database::open_library_database(b_dir_.path());
    ASSERT_TRUE(opened) << opened.error().message;
    b_engine = engine_with_keys(vorma::sync::testing::desktop_keys_c(), *opened);
    open_room();
  }
  // A fresh room with both desktops in it: each end has heard of the other
  // before any frame can reach it, as the relay tells them.
  void open_room() {
    std::tie(a_end, b_end) = memory_relay_pair();
    a_end->peer_arrived();
    b_end->peer_arrived();
  }
  void TearDown() override {
    for (auto& thread : threads_)
      thread.join();
  }

  // B's attempt on `b_end` (or `connect`), begun in B's slot.
  JoinPairingInput join_input(std::chrono::milliseconds lifetime = std::chrono::seconds(10)) {
    auto ticket = b_slot->begin(PairingRole::Joining, PairingView::connecting());
    EXPECT_TRUE(ticket);
    return JoinPairingInput{
        .slot = b_slot,
        .ticket = ticket.value_or(0),
        .engine = b_engine,
        .group = b_group,
        .endpoint = {},
        .label = std::string(kTestLabel),
        .code = std::string(kTestCode),
        .device_name = "Laptop",
        .kind = "linux",
        .deadline = std::chrono::steady_clock::now() + lifetime,
        .connect = connector_of(b_end, b_connects),
    };
  }
  // A's attempt on `a_end`, begun in A's slot as an offer.
  InvitePairingInput invite_input(std::chrono::milliseconds lifetime = std::chrono::seconds(10)) {
    auto ticket =
        a_slot->begin(PairingRole::Offering,
                      PairingView::offering(std::string(kTestLabel), std::string(kTestCode), 0));
    EXPECT_TRUE(ticket);
    return InvitePairingInput{
        .slot = a_slot,
        .ticket = ticket.value_or(0),
        .engine = a_engine,
        .group = a_group,
        .endpoint = {},
        .label = std::string(kTestLabel),
        .code = std::string(kTestCode),
        .group_id = vorma::sync::testing::group_one(),
        .deadline = std::chrono::steady_clock::now() + lifetime,
        .connect = connector_of(a_end),
        .drain_limit = std::chrono::milliseconds(200),
    };
  }
  void start_join(JoinPairingInput input) {
    threads_.emplace_back(
        [input = std::move(input)]() mutable { run_join_pairing(std::move(input)); });
  }
  void start_invite(InvitePairingInput input) {
    threads_.emplace_back(
        [input = std::move(input)]() mutable { run_invite_pairing(std::move(input)); });
  }
  // Waits for the tasks to end.
  void join_tasks() {
    for (auto& thread : threads_)
      thread.join();
    threads_.clear();
  }
  std::string failed_text(const PairingSlot& slot) {
    const PairingView view = slot.view();
    return view.phase == PairingPhase::Failed
               ? view.message
               : "phase " + std::string(pairing_phase_name(view.phase));
  }

  std::shared_ptr<PairingSlot> a_slot = std::make_shared<PairingSlot>();
  std::shared_ptr<PairingSlot> b_slot = std::make_shared<PairingSlot>();
  std::shared_ptr<FakeDesktopGroupSide> a_group = std::make_shared<FakeDesktopGroupSide>();
  std::shared_ptr<FakeDesktopGroupSide> b_group = std::make_shared<FakeDesktopGroupSide>();
  std::shared_ptr<SyncEngine> a_engine = engine_with_keys(vorma::sync::testing::desktop_keys_a());
  std::shared_ptr<SyncEngine> b_engine;
  std::shared_ptr<MemoryRelayLink> a_end;
  std::shared_ptr<MemoryRelayLink> b_end;
  std::shared_ptr<int> b_connects = std::make_shared<int>(0);

private:
  vorma::testing::TempFolder b_dir_{"vorma-pairing"};
  std::vector<std::thread> threads_;
};

} // namespace vorma::app::sync::testing

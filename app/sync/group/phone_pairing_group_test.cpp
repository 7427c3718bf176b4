// A phone pairs with desktop A through the local sync server's relay while
// the stored group side adds it: the phone's welcome names the add record
// A posted, and A's other desktop is told of the phone.
#include <thread>

#include <gtest/gtest.h>

#include "app/sync/group/companions.h"
#include "app/sync/group/group_side.h"
#include "app/sync/group/testing/two_desk_group.h"
#include "app/sync/pairing/pairing_slot.h"
#include "app/sync/pairing/watched_byte.h"
#include "app/sync/real/phone_pairing.h"
#include "app/sync/real/testing/fake_phone.h"
#include "app/sync/relay/relay_link.h"

namespace vorma::app::sync {
namespace {

using namespace std::chrono_literals;
namespace vs = vorma::sync;
using testing::desk_b;
using testing::hex_of;

// The relay room, the invite and both ends of the link use this same label; that is how phone and
// desktop meet.
constexpr std::string_view kLabel = "PH0NE234";

// Turns a duration into an absolute deadline counted from the moment of the call, so each step
// that calls it gets a fresh limit.
SteadyTime soon(std::chrono::milliseconds limit = 5s) {
  return std::chrono::steady_clock::now() + limit;
}

class PhonePairingGroupTest : public testing::GroupTest {};

TEST_F(PhonePairingGroupTest, APhonePairedThroughTheRelayJoinsTheStoredGroup) {
  const SyncEndpoint endpoint{server.base(), false};
  server.open_room(std::string(kLabel));
  // Stands for what the phone learns from the QR code: the group, the room, the secret and desktop
  // A's id and public keys. Both sides work from the same invite.
  vs::PhoneInvite invite;
  invite.group_id = roster.group_id;
  invite.label = std::string(kLabel);
  invite.secret.fill(0x11);
  invite.device_id = a.engine->device_id;
  invite.ed25519 = a.engine->keys().signing.public_key;
  invite.x25519 = a.engine->keys().x25519;
  invite.server = server.base();
  // Shared between the desktop's thread and the test, which watches the phase through it and gives
  // the user's confirmation.
  auto slot = std::make_shared<PairingSlot>();
  const std::uint64_t ticket = *slot->begin(
      PairingRole::Offering, PairingView::showing_qr(0));
  // The desktop side runs in its own thread because it and the phone wait for each other's
  // messages.
  std::thread desktop([&] {
    run_phone_pairing({.endpoint = endpoint,
                       .label = std::string(kLabel),
                       .invite = invite,
                       .qr_deadline = soon(10s),
                       .slot = slot,
                       .ticket = ticket,
                       .engine = a.engine,
                       .group = make_pairing_group_side(),
                       .timings = {.first_wait = 5ms,
                                   .longest_wait = 40ms,
                                   .window = 10s,
                                   .drain = 300ms,
                                   .on_back_off = {}}});
  });

  WatchedByte phone_control;
  auto link = connect_pair_relay(endpoint, kLabel, soon(), phone_control);
  ASSERT_TRUE(link) << vs::debug_text(link.error());
  testing::FakePhone phone(invite);
  ASSERT_TRUE(phone.await_peer(**link, soon()));
  ASSERT_TRUE(phone.send(**link, phone.join("Pixel 8")));
  const SteadyTime limit = soon();
  // The desktop thread moves the slot to this phase once it has handled the phone's join, so the
  // test polls for it before confirming. The wait ends after five seconds at the latest.
  while (slot->view().phase != PairingPhase::AwaitingConfirm &&
         std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(slot->confirm());

  auto welcome = phone.receive_welcome(**link, soon());
  (*link)->close(1s);
  // The welcome is asserted only after the join: returning earlier would destroy a joinable
  // thread, which terminates the process. The join also means the desktop has finished with the
  // slot and the database before they are read.
  desktop.join();
  ASSERT_TRUE(welcome) << welcome.error();
  EXPECT_EQ(slot->view(), PairingView::done()) << slot->view().message;

  const vs::Roster stored = stored_chain(a);
  const auto added = find_add_record(stored, phone.device().id);
  ASSERT_TRUE(added);
  // The fixture's chain ends at epoch 2 (genesis, B, phone P), so the new phone's record is epoch
  // 3.
  EXPECT_EQ(added->epoch, 3u);
  // The welcome must name the record by both epoch and hash, as found in A's stored chain.
  EXPECT_TRUE(phone.check_welcome(*welcome, added->epoch, added->record_hash));
  EXPECT_EQ(server.roster(roster.group_id)->back(), stored.records.back());
  const std::string id = vs::to_string(phone.device().id);
  EXPECT_TRUE(state(a, "profile:" + id).starts_with(R"({"name":"Pixel 8","kind":"phone")"));
  // One roster message (kind 3), then one profile message (kind 4), both addressed to B alone and
  // neither to the new phone.
  EXPECT_EQ(outbox(a), fmt::format(R"(3|["{0}"];4|["{0}"])", hex_of(desk_b())));
  EXPECT_EQ(count(a, "sync_state", "k GLOB 'companion:*'"), "0");
}

} // namespace
} // namespace vorma::app::sync

// Two desktops pair through the local sync server's relay: each with its own
// data folder and credential store, the inviter's group kept by a fake group
// side, the joiner storing the chain it is welcomed with.
#include <gtest/gtest.h>

#include "app/sync/real/desktop_pairing.h"
#include "app/sync/real/testing/desktop_pairing_fixture.h"
#include "app/sync/store/stored_roster.h"
#include "tests/sync_server/local_sync_server.h"
#include "vorma-sync-core/roster/chain.h"
#include "vorma-sync-core/roster/members.h"

namespace vorma::app::sync {
namespace {

using namespace std::chrono_literals;
using testing::PairingDesktop;
using testing::wait_for_phase;

// Eight characters of the label alphabet, already in the normal form that a typed "qrst-2345" is
// brought to, so both desktops visit the same room.
constexpr std::string_view kLabel = "QRST2345";
constexpr std::string_view kUnfinished = "Pairing didn't finish. Try again.";

class DesktopPairingOverRelay : public ::testing::Test {
protected:
  DesktopPairingOverRelay() {
    // The joiner keeps the welcome's chain as its group, as the group side does.
    joiner.group->on_accept([this](const testing::FakeDesktopGroupSide::Welcome& welcome)
                                -> std::expected<void, std::string> {
      // Decoding, locking and storing each hand a failure back as text, so a chain that can't be
      // kept makes the accept step fail instead of passing unnoticed.
      auto roster = vorma::sync::decode_chain(welcome.chain);
      if (!roster) return std::unexpected(roster.error().text());
      auto writer = joiner.db->lock_writer();
      if (!writer) return std::unexpected(writer.error().message);
      return init_roster(writer->connection(), welcome.group, roster->records);
    });
  }
  // Destroying a joinable std::thread ends the process, and a failed ASSERT can leave a test
  // before `end_both`. Joining in the destructor body also keeps the server and both desktops
  // alive until the task is through with them.
  ~DesktopPairingOverRelay() override {
    if (inviting.joinable()) inviting.join();
  }

  SyncEndpoint endpoint() const { return {.address = server.base(), .tls_required = false}; }

  // The inviter's task for the offer it shows under the label.
  void invite(std::string code, std::chrono::milliseconds lifetime = 10s) {
    // A failed ASSERT here returns from `invite` alone, not from the test; `inviting` then stays
    // empty, which the joinable checks allow for.
    auto engine = inviter.engines->open(true);
    ASSERT_TRUE(engine) << engine.error();
    // The slot is taken before the thread starts, so the task begins with a valid ticket. The code
    // is copied into the view here and moved into the input only afterwards.
    auto ticket = inviter.slot->begin(PairingRole::Offering,
                                      PairingView::offering(std::string(kLabel), code, 1));
    ASSERT_TRUE(ticket);
    // The lambda owns the input, and is mutable so that it can move it on. The deadline counts
    // from this line, not from when the joiner arrives.
    inviting = std::thread([this, input = InvitePairingInput{
                                      .slot = inviter.slot,
                                      .ticket = *ticket,
                                      .engine = *engine,
                                      .group = inviter.group,
                                      .endpoint = endpoint(),
                                      .label = std::string(kLabel),
                                      .code = std::move(code),
                                      .group_id = vorma::sync::testing::group_one(),
                                      .deadline = std::chrono::steady_clock::now() + lifetime,
                                      .connect = {},
                                  }]() mutable { run_invite_pairing(std::move(input)); });
  }
  // The status says only whether the attempt was started; how it ended is read from the joiner's
  // slot after `end_both`. The empty connector selects the real relay connection.
  Status join(std::string_view label, std::string_view code,
              std::chrono::milliseconds lifetime = 10s) {
    return start_pairing(joiner.env, *joiner.engines, label, code, "Laptop",
                         {.connect = {}, .lifetime = lifetime});
  }
  // Once this returns, both slots hold their final views. The joinable check serves the tests that
  // never invite.
  void end_both() {
    joiner.join_tasks();
    if (inviting.joinable()) inviting.join();
  }
  // Any phase but Failed comes back as its name, so a failed comparison shows where the attempt
  // stood.
  std::string message_of(const PairingSlot& slot) {
    const PairingView view = slot.view();
    return view.phase == PairingPhase::Failed ? view.message
                                              : std::string(pairing_phase_name(view.phase));
  }

  // Declaration order matters: the initialisers of both desktops call `endpoint()`, which reads
  // `server`. Members are destroyed in reverse, so the server also outlives them.
  vorma::sync_server::LocalSyncServer server;
  PairingDesktop inviter{endpoint(), false};
  PairingDesktop joiner{endpoint(), false};
  std::thread inviting;
};

TEST_F(DesktopPairingOverRelay, two_desktops_pair_and_the_joiner_holds_the_chain_with_itself) {
  // The room has to be open before a desktop visits it, as a label without a room is answered as a
  // wrong code.
  server.open_room(std::string(kLabel));
  invite("123456");
  ASSERT_TRUE(join("qrst-2345", "123 456"));
  ASSERT_TRUE(wait_for_phase(*inviter.slot, PairingPhase::AwaitingConfirm));
  ASSERT_TRUE(wait_for_phase(*joiner.slot, PairingPhase::AwaitingConfirm));
  const std::string fingerprint = inviter.slot->view().fingerprint;
  EXPECT_EQ(fingerprint.size(), 6u);
  EXPECT_EQ(joiner.slot->view().fingerprint, fingerprint);
  EXPECT_EQ(inviter.slot->view().other, "Laptop");
  EXPECT_EQ(joiner.slot->view().other, "Studio");
  ASSERT_TRUE(inviter.slot->confirm());
  end_both();

  EXPECT_EQ(inviter.slot->view(), PairingView::done());
  EXPECT_EQ(joiner.slot->view(), PairingView::done());
  // Read only after both tasks ended, so the accept callback has finished writing.
  auto stored = load_roster(*joiner.db);
  ASSERT_TRUE(stored) << stored.error();
  ASSERT_TRUE(stored->has_value());
  EXPECT_EQ((*stored)->group_id, vorma::sync::testing::group_one());
  const auto self = joiner.engines->current();
  ASSERT_TRUE(self);
  EXPECT_TRUE(vorma::sync::find_member((*stored)->records, self->device_id));
  EXPECT_EQ((*stored)->records, inviter.group->roster().records);
}

TEST_F(DesktopPairingOverRelay, different_codes_fail_on_both_desktops) {
  server.open_room(std::string(kLabel));
  invite("123456");
  // The join still starts, because "654321" reads as six digits; the mismatch shows only when the
  // two tasks meet in the room.
  ASSERT_TRUE(join(kLabel, "654321"));
  end_both();
  EXPECT_EQ(message_of(*inviter.slot), kUnfinished);
  EXPECT_EQ(message_of(*joiner.slot), kUnfinished);
  EXPECT_TRUE(inviter.group->joins().empty());
}

TEST_F(DesktopPairingOverRelay, a_label_the_relay_does_not_know_is_the_wrong_code) {
  // The label is well formed, so `start_pairing` accepts it and the refusal comes from the relay.
  // The user sees the same text as for a mistyped label.
  ASSERT_TRUE(join(kLabel, "123456"));
  end_both();
  EXPECT_EQ(message_of(*joiner.slot), "That code didn't work. Check it and try again.");
}

TEST_F(DesktopPairingOverRelay, a_room_that_runs_out_of_time_has_expired) {
  // The room lasts 300 ms and the joiner's own deadline is 10 s, so the expiry seen here is the
  // room's.
  server.open_room(std::string(kLabel), 300ms);
  ASSERT_TRUE(join(kLabel, "123456"));
  end_both();
  EXPECT_EQ(message_of(*joiner.slot), "That code has expired.");
}

TEST_F(DesktopPairingOverRelay, a_cancel_while_waiting_in_the_room_is_a_cancel) {
  server.open_room(std::string(kLabel));
  ASSERT_TRUE(join(kLabel, "123456"));
  // Once the joiner is in the room, waiting for the inviter.
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  // The loop is bounded, so a joiner that never reaches the relay can't hang the test.
  while (server.relay_visits().empty() && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(2ms);
  joiner.slot->cancel();
  end_both();
  EXPECT_EQ(message_of(*joiner.slot), "Pairing was cancelled.");
}

} // namespace
} // namespace vorma::app::sync

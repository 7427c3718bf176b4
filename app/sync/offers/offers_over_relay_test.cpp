// A desktop in a group offers a pairing through the local sync server: the
// server gives the label, the user of the other computer types what this
// screen shows, both compare the same digits, only the offering side can
// confirm, and the joiner ends up holding the group's chain.
#include <gtest/gtest.h>

#include "app/sync/mailbox/http_mailbox.h"
#include "app/sync/offers/pairing_offers.h"
#include "app/sync/offers/testing/qr_reader.h"
#include "app/sync/real/desktop_pairing.h"
#include "app/sync/real/testing/desktop_pairing_fixture.h"
#include "app/sync/real/testing/fake_phone.h"
#include "app/sync/relay/relay_link.h"
#include "app/sync/store/stored_roster.h"
#include "tests/sync_server/local_sync_server.h"
#include "vorma-sync-core/hex.h"
#include "vorma-sync-core/roster/chain.h"
#include "vorma-sync-core/roster/members.h"
#include "vorma-sync-core/testing/roster_fixture.h"

namespace vorma::app::sync {
namespace {

namespace vs = vorma::sync;
using testing::wait_for_phase;

// The typed form a person might use: lower case, a space for the dash.
std::string as_typed(std::string shown) {
  for (char& c : shown) {
    // Only capitals and dashes change, so "ABCD-2345" becomes "abcd 2345" and the digits stay as
    // they are.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '-') c = ' ';
  }
  return shown;
}

// The phone's side of the group on desktop A: the fake desktop group's
// chain and profile, and an add that reports a fixed record.
class PhoneGroupSide final : public PairingGroupSide {
public:
  // Static, so that the test can compare the welcome the phone receives with the same values
  // add_companion returned.
  static CompanionAdded added() {
    CompanionAdded record;
    record.epoch = 1;
    record.record_hash.fill(0x3c);
    return record;
  }
  std::expected<PairingContext, std::string> load_pairing_context(SyncEngine& engine) override {
    // The pairing context comes from the wrapped desktop side; the other calls are answered by
    // this class itself.
    return desktop_.load_pairing_context(engine);
  }
  std::expected<void, std::string> join_group(SyncEngine&, const vs::DeviceRecord&,
                                              const vs::Signature64&, const std::string&,
                                              const std::string&) override {
    // A phone pairing should end in add_companion, so a call that takes the desktop route gets an
    // error instead of passing unnoticed.
    return std::unexpected(std::string("sync: not a desktop pairing"));
  }
  std::expected<void, std::string> accept_welcome_chain(SyncEngine&, const vs::GroupId&,
                                                        const vs::Bytes&, const WireProfile&,
                                                        const vs::DeviceRecord&,
                                                        const WireProfile&) override {
    // This side hands out the group's chain, so being asked to accept one is an error as well.
    return std::unexpected(std::string("sync: not a joining desktop"));
  }
  std::expected<CompanionAdded, std::string> add_companion(SyncEngine&, const std::string& name,
                                                           const vs::DeviceRecord& phone,
                                                           const vs::Signature64&) override {
    // Pairing tasks run apart from the test body, so the write here and the read in added_phone
    // share one mutex.
    std::lock_guard lock(mutex_);
    added_name_ = name;
    added_phone_ = phone;
    return added();
  }
  std::expected<std::optional<bool>, std::string> settle_companion(SyncEngine&,
                                                                   const vs::DeviceId&) override {
    // The optional is set and holds false, which is a different answer from an empty one.
    return std::optional<bool>(false);
  }
  std::pair<std::string, vs::DeviceRecord> added_phone() const {
    // Name and record are copied under one lock, so the pair belongs to a single add.
    std::lock_guard lock(mutex_);
    return {added_name_, added_phone_};
  }

private:
  testing::FakeDesktopGroupSide desktop_;
  mutable std::mutex mutex_;
  std::string added_name_;
  vs::DeviceRecord added_phone_;
};

class OffersOverRelay : public ::testing::Test {
protected:
  void SetUp() override {
    // Desktop A founded group one on the server and keeps its genesis.
    inviter_engine = testing::engine_with_keys(vs::testing::desktop_keys_a(), inviter.db);
    auto mailbox = make_http_mailbox(endpoint(), HttpMailboxOptions{});
    ASSERT_TRUE(mailbox) << mailbox.error();
    inviter_engine->mailbox = *mailbox;
    // The same genesis goes to the server and into the inviter's own store, so the two agree on
    // the group before any offer is made.
    const vs::RosterRecord genesis = vs::testing::genesis_of_a();
    ASSERT_TRUE(inviter_engine->mailbox->create_group(vs::testing::group_one(), genesis, true));
    inviter.store_group(vs::check_genesis(genesis).value());

    // Stands in for the joiner's handling of a welcome: the received chain is written to its
    // database, where the test later looks for it. The chain is decoded before the writer is
    // taken, so one that does not decode leaves the database untouched and its error text becomes
    // the result.
    joiner.group->on_accept([this](const testing::FakeDesktopGroupSide::Welcome& welcome)
                                -> std::expected<void, std::string> {
      auto roster = vs::decode_chain(welcome.chain);
      if (!roster) return std::unexpected(roster.error().text());
      auto writer = joiner.db->lock_writer();
      if (!writer) return std::unexpected(writer.error().message);
      return init_roster(writer->connection(), welcome.group, roster->records);
    });
  }

  SyncEndpoint endpoint() const { return {.address = server.base(), .tls_required = false}; }

  // Presents sync as already running: require_sync_on returns the engine that SetUp prepared. The
  // lambda captures the fixture, so the inputs must not outlive it.
  OfferInputs inputs() {
    return OfferInputs{
        .env = inviter.env,
        .started = [] { return true; },
        .require_sync_on = [this]() -> std::expected<std::shared_ptr<SyncEngine>, std::string> {
          return inviter_engine;
        },
        .change_then_refresh = {},
    };
  }

  // Declared before both desktops because their initialisers call endpoint(), which reads the
  // server's address. Members are destroyed in reverse order, so the server also outlives the
  // desktops that talk to it.
  vorma::sync_server::LocalSyncServer server;
  testing::PairingDesktop inviter{endpoint(), false};
  testing::PairingDesktop joiner{endpoint(), false};
  std::shared_ptr<SyncEngine> inviter_engine;
};

TEST_F(OffersOverRelay, TheOtherComputerJoinsWithWhatThisScreenShows) {
  auto offer = offer_pairing(inputs());
  ASSERT_TRUE(offer) << offer.error();
  // Eight label characters and the dash after the fourth make nine, which puts the dash at index
  // 4.
  ASSERT_EQ(offer->label.size(), 9u);
  EXPECT_EQ(offer->label[4], '-');

  // Both values go in lower case with spaces, so the joining side has to normalise them before
  // they can match.
  ASSERT_TRUE(start_pairing(joiner.env, *joiner.engines, as_typed(offer->label),
                            as_typed(offer->code), "Laptop"));
  // Each side must have reached the comparison before its digits are read from the view.
  ASSERT_TRUE(wait_for_phase(*inviter.slot, PairingPhase::AwaitingConfirm));
  ASSERT_TRUE(wait_for_phase(*joiner.slot, PairingPhase::AwaitingConfirm));
  EXPECT_EQ(joiner.slot->view().fingerprint, inviter.slot->view().fingerprint);
  EXPECT_EQ(inviter.slot->view().other, "Laptop");

  // The joiner is in the same phase as the inviter, yet its confirm is refused: the role decides,
  // not the phase alone.
  auto on_joiner = joiner.slot->confirm();
  ASSERT_FALSE(on_joiner);
  EXPECT_EQ(on_joiner.error().message, "There's nothing to confirm.");
  ASSERT_TRUE(inviter.slot->confirm());
  ASSERT_TRUE(inviter.slot->confirm()); // a second press changes nothing
  // Waiting for both tasks settles the final phases and lets the joiner's database write finish
  // before either is inspected.
  joiner.join_tasks();
  inviter.join_tasks();

  EXPECT_EQ(inviter.slot->view(), PairingView::done());
  EXPECT_EQ(joiner.slot->view(), PairingView::done());
  // Loading the roster from the database shows that the chain was stored, not merely received.
  auto stored = load_roster(*joiner.db);
  ASSERT_TRUE(stored) << stored.error();
  ASSERT_TRUE(stored->has_value());
  EXPECT_EQ((*stored)->group_id, vs::testing::group_one());
  const auto self = joiner.engines->current();
  ASSERT_TRUE(self);
  // The stored chain must name both computers, the joiner under its own device id and the founder
  // of the group.
  EXPECT_TRUE(vs::find_member((*stored)->records, self->device_id));
  EXPECT_TRUE(vs::find_member((*stored)->records, vs::testing::desktop_keys_a().id()));
}

TEST_F(OffersOverRelay, ACodeTypedWrongFailsBothSides) {
  auto offer = offer_pairing(inputs());
  ASSERT_TRUE(offer) << offer.error();
  std::string wrong = normalise_pair_code(offer->code).value();
  // Changes the last of the six digits: "000005" becomes "000006" and "000009" becomes "000000".
  // The result is still a well-formed code, so it gets past the format check and fails only in the
  // pairing itself.
  wrong[5] = wrong[5] == '9' ? '0' : static_cast<char>(wrong[5] + 1);
  ASSERT_TRUE(start_pairing(joiner.env, *joiner.engines, offer->label, wrong, "Laptop"));
  // Nobody confirms or cancels here, so both tasks have to end by themselves on the mismatch.
  joiner.join_tasks();
  inviter.join_tasks();
  EXPECT_EQ(inviter.slot->view().phase, PairingPhase::Failed);
  EXPECT_EQ(joiner.slot->view().phase, PairingPhase::Failed);
  // The failure came before the inviter's group was asked to take anyone in.
  EXPECT_TRUE(inviter.group->joins().empty());
}

TEST_F(OffersOverRelay, APhoneFindsTheRoomAndTheDesktopFromTheInvitationAlone) {
  // Shared with the environment below, so the test can still ask it afterwards what was added.
  auto phone_side = std::make_shared<PhoneGroupSide>();
  OfferInputs in = inputs();
  in.env.group = phone_side;
  auto offer = offer_phone_pairing(in);
  ASSERT_TRUE(offer) << offer.error();

  // From here on the phone uses only what the scanned payload holds, including the server's
  // address and the room's label.
  const vs::PhoneInvite invite = testing::scan_phone_invite(offer->payload);
  WatchedByte phone_control;
  // One deadline spans connecting, waiting for the desktop and receiving the welcome, not ten
  // seconds for each.
  const SteadyTime deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  auto link = connect_pair_relay({.address = invite.server, .tls_required = false}, invite.label,
                                 deadline, phone_control);
  ASSERT_TRUE(link) << vs::debug_text(link.error());
  testing::FakePhone phone(invite);
  ASSERT_TRUE(phone.await_peer(**link, deadline));
  ASSERT_TRUE(phone.send(**link, phone.join("Pixel 8")));
  ASSERT_TRUE(wait_for_phase(*inviter.slot, PairingPhase::AwaitingConfirm));
  // This thread plays both the phone and the desktop's user, so it must confirm before it blocks
  // waiting for the welcome.
  ASSERT_TRUE(inviter.slot->confirm());

  auto welcome = phone.receive_welcome(**link, deadline);
  ASSERT_TRUE(welcome) << welcome.error();
  // The epoch of 1 and the filled hash come from the fake group, so finding them in the welcome
  // shows that its answer reached the phone unchanged.
  EXPECT_TRUE(phone.check_welcome(*welcome, PhoneGroupSide::added().epoch,
                                  PhoneGroupSide::added().record_hash));
  (*link)->close(std::chrono::seconds(1));
  inviter.join_tasks();
  EXPECT_EQ(inviter.slot->view(), PairingView::done());
  // The name and device record the phone sent must arrive at the group as they were.
  EXPECT_EQ(phone_side->added_phone(), std::make_pair(std::string("Pixel 8"), phone.device()));
}

} // namespace
} // namespace vorma::app::sync

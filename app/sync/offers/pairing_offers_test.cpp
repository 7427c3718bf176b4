/*
 * Runs whole offers against an in-memory relay, a fake sync server and a library database in a
 * temporary folder. OfferBench holds these pieces and builds the OfferInputs, whose callbacks
 * write counters and connection details back into the bench. A test arranges the bench, makes an
 * offer, then compares the answer, the slot, and how often the gate, the server and the refresh
 * were reached. Flows run on real threads, so the slot is cancelled and the threads joined before
 * a flow's final state is read.
 */
#include "app/sync/offers/pairing_offers.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/database/pool.h"
#include "app/sync/engine/sync_engine.h"
#include "app/sync/mailbox/mailbox.h"
#include "app/sync/offers/qr_svg.h"
#include "app/sync/offers/testing/qr_reader.h"
#include "app/sync/real/desktop_pairing.h"
#include "app/sync/real/testing/desktop_pairing_fixture.h"
#include "app/sync/real/testing/fake_phone.h"
#include "app/sync/store/stored_roster.h"
#include "vorma-core/testing/temp_dir.h"
#include "vorma-sync-core/hex.h"
#include "vorma-sync-core/phone_code.h"
#include "vorma-sync-core/testing/roster_fixture.h"

namespace vorma::app::sync {
namespace {

namespace vs = vorma::sync;
using namespace std::chrono_literals;

// A fixed wall time makes the expiry exact: 1,700,000,000,000 + 600,000 = 1,700,000,600,000.
constexpr std::uint64_t kWallMs = 1'700'000'000'000;
constexpr std::string_view kServer = "https://sync.example.test";

// The sync server as the offers see it: pairing labels it hands out (or the
// failure it answers), counted; nothing else is asked of it.
class PairingServer final : public Mailbox {
  // Returning a bare std::unexpected lets one helper serve the overrides with a value and those
  // with only a status, since it converts to either.
  static std::unexpected<MailboxError> unused() {
    return std::unexpected(MailboxError::other("unused"));
  }

public:
  std::atomic<int> pairings{0};
  std::expected<std::string, MailboxError> answer = std::string("ABCD2345");
  vs::GroupId asked_for{};

  MailboxResult<std::string> create_pairing(const vs::GroupId& group,
                                            const vs::DeviceKeys&) override {
    // Counted before the answer is known, so a request that ends in an error counts as well.
    ++pairings;
    asked_for = group;
    return answer;
  }
  MailboxStatus create_group(const vs::GroupId&, const vs::RosterRecord&, bool) override {
    return unused();
  }
  MailboxStatus append_roster_record(const vs::GroupId&, const vs::DeviceKeys&,
                                     const vs::RosterRecord&) override {
    return unused();
  }
  MailboxResult<std::vector<vs::RosterRecord>>
  fetch_roster(const vs::GroupId&, const vs::DeviceKeys&, std::uint64_t) override {
    return unused();
  }
  MailboxStatus send_message(const vs::GroupId&, const vs::DeviceKeys&, const vs::EnvelopeHeader&,
                             vs::ByteView) override {
    return unused();
  }
  MailboxResult<InboxListing> list_inbox(const vs::GroupId&, const vs::DeviceKeys&) override {
    return unused();
  }
  MailboxResult<vs::Bytes> fetch_message(const vs::GroupId&, const vs::DeviceKeys&,
                                         const MessageId&) override {
    return unused();
  }
  MailboxResult<std::unique_ptr<vs::ByteReader>>
  open_message(const vs::GroupId&, const vs::DeviceKeys&, const MessageId&) override {
    return unused();
  }
  MailboxStatus ack_message(const vs::GroupId&, const vs::DeviceKeys&, const MessageId&) override {
    return unused();
  }
  MailboxStatus delete_group(const vs::GroupId&, const vs::DeviceKeys&) override {
    return unused();
  }
};

enum class Kind { Desktop, Phone };

// Desktop A with a real library (its group stored on request), its pairing
// slot, a gate that counts its calls, and the core's threads as plain
// threads joined at the end.
class OfferBench {
public:
  OfferBench() {
    // A constructor can't use the ASSERT macros, which return from the function, so a failed open
    // is recorded and db becomes null.
    auto opened = database::open_library_database(folder_.path());
    EXPECT_TRUE(opened) << opened.error().message;
    db = opened.value_or(nullptr);
    engine = testing::engine_with_keys(vs::testing::desktop_keys_a(), db);
    engine->mailbox = server;
    // The two ends are joined in memory: the desktop's flow gets desk_end, and the test plays the
    // other device on peer_end.
    std::tie(desk_end, peer_end) = testing::memory_relay_pair();
  }
  OfferBench(const OfferBench&) = delete;
  OfferBench& operator=(const OfferBench&) = delete;
  // Flows call back into this bench, and destroying a std::thread that is still joinable ends the
  // program. Cancelling comes first because a flow waiting for its peer would otherwise hold up
  // the join.
  ~OfferBench() {
    slot->cancel(); // a flow still waiting for its peer ends now
    join_flows();
  }

  // Without this call stored_group_id finds nothing and the offer ends with "sync: not on". A
  // failed ASSERT leaves only this function, not the test that called it.
  void store_group() {
    auto writer = db->lock_writer();
    ASSERT_TRUE(writer);
    const vs::RosterRecord genesis = vs::testing::genesis_of_a();
    // The roster starts with a single record, passed as a span of length one over the local
    // genesis.
    ASSERT_TRUE(init_roster(writer->connection(), vs::testing::group_one(), {&genesis, 1}));
  }
  void join_flows() {
    for (auto& thread : threads_)
      thread.join();
    threads_.clear();
  }

  // Builds a fresh set of inputs on each call from the bench's current fields, so a test sets
  // those fields first. The callbacks capture this, so neither the inputs nor a flow started from
  // them may outlive the bench.
  OfferInputs inputs() {
    OfferInputs in;
    in.env = PairingEnv{.slot = slot,
                        .endpoint = {.address = std::string(kServer), .tls_required = true},
                        .group = group,
                        .spawn = [this](std::string name, std::function<void()> work) {
                          // Recorded before the refusal, so spawned_names counts the attempts to
                          // start a flow, not the threads that ran.
                          spawned_names.push_back(name);
                          if (refuse_spawn) return false;
                          threads_.emplace_back(std::move(work));
                          return true;
                        }};
    in.started = [this] { return started; };
    in.require_sync_on = [this]() -> std::expected<std::shared_ptr<SyncEngine>, std::string> {
      ++gate_calls;
      if (gate_error) return std::unexpected(*gate_error);
      return engine;
    };
    // Mirrors the contract of the real hook: the offer runs to its end first, then the refresh is
    // counted, whatever the offer returned.
    in.change_then_refresh = [this](const std::function<void()>& offer) {
      offer();
      ++refreshes;
    };
    // Left empty unless a test sets it, so the offer falls back to the system's random source.
    if (random) in.random = random;
    in.wall_ms = [] { return kWallMs; };
    in.connect =
        [this](
            const SyncEndpoint& endpoint, std::string_view label, SteadyTime deadline,
            const WatchedByte&) -> std::expected<std::unique_ptr<RelayLink>, vs::PairingFailure> {
      // These are written on the flow's thread without a lock. A test may read them only after
      // something that has to follow the connection, such as a message from the flow or a later
      // phase.
      connected_to = endpoint.address;
      connected_label = std::string(label);
      connected_deadline = deadline;
      // The flow owns this wrapper, while the end inside it stays shared, so a test can still call
      // peer_arrived on desk_end.
      return std::make_unique<testing::SharedRelayEnd>(desk_end);
    };
    return in;
  }

  // The offer's error text, or "" when it was made.
  std::string offer_error(Kind kind) {
    if (kind == Kind::Desktop) {
      auto offer = offer_pairing(inputs());
      return offer ? "" : offer.error();
    }
    auto offer = offer_phone_pairing(inputs());
    return offer ? "" : offer.error();
  }

  // Declared before db, so it is destroyed after it and the pool's own reference is dropped before
  // the folder goes.
  vorma::testing::TempFolder folder_{"vorma-offers"};
  std::shared_ptr<database::DbPool> db;
  std::shared_ptr<SyncEngine> engine;
  std::shared_ptr<PairingServer> server = std::make_shared<PairingServer>();
  std::shared_ptr<PairingSlot> slot = std::make_shared<PairingSlot>();
  std::shared_ptr<testing::FakeDesktopGroupSide> group =
      std::make_shared<testing::FakeDesktopGroupSide>();
  std::shared_ptr<testing::MemoryRelayLink> desk_end, peer_end;

  // The defaults describe a desktop on which an offer succeeds once store_group has run; each
  // refusal test changes just what it needs.
  bool started = true;
  bool refuse_spawn = false;
  std::optional<std::string> gate_error;
  RandomSource random;
  int gate_calls = 0;
  int refreshes = 0;
  std::vector<std::string> spawned_names;
  std::string connected_to, connected_label;
  SteadyTime connected_deadline{};

private:
  std::vector<std::thread> threads_;
};

class PairingOffers : public ::testing::Test, public OfferBench {};

// Big-endian draws for the code, then zeros.
RandomSource draws(std::vector<std::uint32_t> numbers) {
  // The queue is held by shared_ptr because the source is copied into the inputs, and the copies
  // must go on drawing from one list.
  auto left = std::make_shared<std::deque<std::uint32_t>>(numbers.begin(), numbers.end());
  return [left](std::span<std::uint8_t> bytes) -> std::expected<void, std::string> {
    std::fill(bytes.begin(), bytes.end(), 0);
    // Only four-byte requests use up a number. Other sizes, and requests after the list is empty,
    // get zeros and still succeed.
    if (bytes.size() == 4 && !left->empty()) {
      for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<std::uint8_t>(left->front() >> (24 - 8 * i));
      left->pop_front();
    }
    return {};
  };
}

TEST_F(PairingOffers, ADesktopOfferShowsTheServersLabelAndAFreshCodeAndStartsTheInvite) {
  store_group();
  // 4,294,000,000 is at the bound and rejected; 5 becomes "000005", shown as "000-005".
  random = draws({4'294'000'000u, 5}); // the first draw is thrown away
  const SteadyTime before = std::chrono::steady_clock::now();
  auto offer = offer_pairing(inputs());
  const SteadyTime after = std::chrono::steady_clock::now();
  ASSERT_TRUE(offer) << offer.error();

  EXPECT_EQ(*offer,
            (DesktopOffer{"ABCD-2345", "000-005", static_cast<std::int64_t>(kWallMs + 600'000)}));
  EXPECT_EQ(desktop_offer_json(*offer).dump(),
            R"({"label":"ABCD-2345","code":"000-005","expiresAt":1700000600000})");
  EXPECT_EQ(server->pairings, 1);
  EXPECT_EQ(server->asked_for, vs::testing::group_one());
  // The slot keeps both without the dash; the flow meets the joiner under the server's label.
  EXPECT_EQ(slot->view(), PairingView::offering("ABCD2345", "000005", kWallMs + 600'000));
  EXPECT_EQ(slot->role(), PairingRole::Offering);
  EXPECT_EQ(refreshes, 1);

  // A joiner typing what this screen shows gets through the key exchange
  // and hears the group it is offered.
  peer_end->peer_arrived();
  desk_end->peer_arrived();
  // The joiner starts from the dashed texts on the screen, and normalising has to bring back
  // "000005" and "ABCD2345" for the handshake to match.
  testing::ScriptedPairingPeer joiner(peer_end, vs::PairSide::B,
                                      normalise_pair_code(offer->code).value(),
                                      normalise_pair_label(offer->label).value());
  ASSERT_TRUE(joiner.handshake());
  auto hello = joiner.recv();
  ASSERT_TRUE(hello);
  EXPECT_EQ(*hello, vs::PairMsg(vs::PairHello{vs::testing::group_one(), "Studio"}));
  // The hello came from the flow after it had connected, so the connection details can be read
  // here.
  EXPECT_EQ(connected_to, kServer);
  EXPECT_EQ(connected_label, "ABCD2345");
  // The steady clock isn't faked. The offer read it somewhere between before and after, so its
  // deadline must lie between those two plus 600 seconds.
  EXPECT_GE(connected_deadline, before + 600s);
  EXPECT_LE(connected_deadline, after + 600s);

  slot->cancel(); // the user gives up before the joiner answers
  join_flows();
  // Read after the join, when the flow can no longer change the view.
  EXPECT_EQ(slot->view(), PairingView::failed("Pairing was cancelled."));
}

TEST_F(PairingOffers, APhoneOfferCarriesSevenKeysAndAFreshSecretEachTime) {
  store_group();
  // The random source is left to the system here; the zeros of draws() would give both offers the
  // same secret.
  auto first = offer_phone_pairing(inputs());
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(slot->view(), PairingView::showing_qr(kWallMs + 600'000));
  EXPECT_EQ(first->expires_at, static_cast<std::int64_t>(kWallMs + 600'000));
  // The image is decoded back to text, which proves that the QR code holds the payload itself and
  // not just something that looks like one.
  EXPECT_EQ(testing::read_qr_svg(first->qr_svg), first->payload);
  EXPECT_EQ(render_qr_svg(first->payload).value(), first->qr_svg); // same payload, same image

  // The ordered type keeps the keys as they were written; plain nlohmann::json would sort them and
  // hide a change of order.
  const auto json = nlohmann::ordered_json::parse(first->payload);
  std::vector<std::string> keys;
  for (const auto& item : json.items())
    keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"group_id", "label", "secret", "device_id", "ed25519",
                                            "x25519", "server"}));
  const vs::DeviceKeys me = vs::testing::desktop_keys_a();
  EXPECT_EQ(json["group_id"], vs::to_hex(vs::testing::group_one()));
  EXPECT_EQ(json["label"], "ABCD2345");
  EXPECT_EQ(json["device_id"], vs::to_string(me.id()));
  EXPECT_EQ(json["ed25519"], vs::to_hex(me.signing.public_key));
  EXPECT_EQ(json["x25519"], vs::to_hex(me.x25519));
  EXPECT_EQ(json["server"], kServer);
  const std::string secret = json["secret"];
  // Only the answer carries the invitation: the status every window can read does not.
  const std::string status = pairing_view_json(slot->view()).dump();
  EXPECT_EQ(status, R"({"expiresAt":1700000600000,"phase":"showingQr"})");
  EXPECT_EQ(status.find(secret), std::string::npos);
  // 64 hex digits are 32 bytes, at two digits a byte.
  EXPECT_EQ(secret.size(), 64u);
  EXPECT_EQ(secret.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(nlohmann::ordered_json(json).dump(), first->payload); // compact, as written

  const auto shown = phone_offer_json(*first);
  EXPECT_EQ((std::vector<std::string>{shown.begin().key(), std::next(shown.begin()).key(),
                                      std::next(shown.begin(), 2).key()}),
            (std::vector<std::string>{"qrSvg", "payload", "expiresAt"}));

  // The first offer must have ended before the second, since a slot that is showing a QR code
  // refuses a new one.
  slot->cancel();
  join_flows();
  auto second = offer_phone_pairing(inputs());
  ASSERT_TRUE(second) << second.error();
  EXPECT_NE(nlohmann::json::parse(second->payload)["secret"], secret);
  EXPECT_NE(second->qr_svg, first->qr_svg);
  EXPECT_EQ(refreshes, 2);
}

TEST_F(PairingOffers, ThePhoneFlowAnswersThePhoneThatScannedTheCode) {
  store_group();
  auto offer = offer_phone_pairing(inputs());
  ASSERT_TRUE(offer) << offer.error();

  // The phone knows only what the QR code told it; the desktop checks its
  // join with the invitation's secret and shows the digits to compare.
  testing::FakePhone phone(testing::scan_phone_invite(offer->payload));
  // Both ends learn that the other has arrived before the phone sends its join message.
  desk_end->peer_arrived();
  peer_end->peer_arrived();
  const vs::PhoneJoin join = phone.join("Pixel 8");
  ASSERT_TRUE(phone.send(*peer_end, join));
  // The flow checks the join on its own thread, so the test waits for the phase instead of reading
  // the slot at once.
  ASSERT_TRUE(testing::wait_for_phase(*slot, PairingPhase::AwaitingConfirm));
  // Both devices can derive the digits from the join's MAC, so the test computes them from the
  // message it sent and expects the same ones in the slot.
  const vs::Mac32 mac = vs::parse_key_hex(join.mac).value();
  EXPECT_EQ(slot->view(), PairingView::awaiting_confirm(vs::phone_code_digits(mac), "Pixel 8"));
  EXPECT_EQ(connected_label, "ABCD2345");
  EXPECT_EQ(connected_to, kServer);

  slot->cancel();
  join_flows();
  EXPECT_EQ(slot->view().phase, PairingPhase::Failed);
}

// The two call counts show how far each offer got: 0 and 0 stopped before the gate, 1 and 0 after
// the gate but before the server, 1 and 1 at the server's answer or later. Each case runs for both
// kinds, since they share the same preparation.
TEST(PairingOfferRefusals, RefusalsBeforeTheSlotLeaveItAsItWasAndStillRefresh) {
  struct Case {
    const char* what;
    std::function<void(OfferBench&)> arrange;
    std::string error;
    int gate_calls;
    int server_calls;
  };
  const Case cases[] = {
      {"not started", [](OfferBench& t) { t.started = false; }, "Sync isn't ready yet.", 0, 0},
      {"gate refuses", [](OfferBench& t) { t.gate_error = "sync: not on"; }, "sync: not on", 1, 0},
      {"engine error", [](OfferBench& t) { t.gate_error = "sync: read device key: locked"; },
       "sync: read device key: locked", 1, 0},
      {"no group", [](OfferBench&) {}, "sync: not on", 1, 0},
      {"server error",
       [](OfferBench& t) {
         // The group must be stored first, or the offer would stop at the group check and never
         // reach the server's error.
         t.store_group();
         t.server->answer = std::unexpected(MailboxError::server(503, "unavailable"));
       },
       "sync server error 503 unavailable", 1, 1},
      {"network",
       [](OfferBench& t) {
         t.store_group();
         t.server->answer = std::unexpected(MailboxError::other("Couldn't connect to server"));
       },
       "sync network error: Couldn't connect to server", 1, 1},
      {"no randomness",
       [](OfferBench& t) {
         t.store_group();
         // Fails at any size, so it stops both the four-byte draw for a desktop code and the
         // longer one for a phone secret. Both report it with the same prefix.
         t.random = [](std::span<std::uint8_t>) -> std::expected<void, std::string> {
           return std::unexpected(std::string("Function not implemented"));
         };
       },
       "sync: no randomness: Function not implemented", 1, 1},
  };
  for (Kind kind : {Kind::Desktop, Kind::Phone}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (kind == Kind::Desktop ? " (desktop)" : " (phone)"));
      // A new bench for each case keeps counters, slot and threads of one case out of the next.
      OfferBench t;
      c.arrange(t);
      EXPECT_EQ(t.offer_error(kind), c.error);
      EXPECT_EQ(t.gate_calls, c.gate_calls);
      EXPECT_EQ(t.server->pairings, c.server_calls);
      EXPECT_EQ(t.slot->view(), PairingView{});
      // A ticket still at zero shows that the slot was never begun, which the view alone couldn't
      // prove if it had been reset.
      EXPECT_EQ(t.slot->ticket(), 0u);
      EXPECT_TRUE(t.spawned_names.empty());
      EXPECT_EQ(t.refreshes, 1);
    }
  }
}

// Each case puts an earlier pairing into one phase and then makes an offer. The five phases still
// under way refuse it; done and failed let it through.
TEST(PairingOfferSlot, OnlyAFinishedOrUnusedSlotTakesANewOffer) {
  const struct {
    PairingView before;
    bool taken;
  } cases[] = {
      {PairingView::connecting(), false},
      {PairingView::offering("QRST6789", "111111", 1), false},
      {PairingView::showing_qr(1), false},
      {PairingView::awaiting_confirm("123456", "Laptop"), false},
      {PairingView::finishing(), false},
      {PairingView::done(), true},
      {PairingView::failed("That code has expired."), true},
  };
  for (Kind kind : {Kind::Desktop, Kind::Phone}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(pairing_phase_name(c.before.phase)) +
                   (kind == Kind::Desktop ? " (desktop)" : " (phone)"));
      OfferBench t;
      t.store_group();
      // An earlier pairing, begun by joining, in the phase of the case.
      auto earlier = t.slot->begin(PairingRole::Joining, PairingView::connecting());
      ASSERT_TRUE(earlier);
      // The view is set under the earlier pairing's own ticket, as that pairing's flow would do
      // it.
      t.slot->set_view(*earlier, c.before);
      const std::string error = t.offer_error(kind);
      EXPECT_EQ(t.server->pairings, 1); // the label is asked for first, and unused on a refusal
      EXPECT_EQ(t.refreshes, 1);
      if (c.taken) {
        EXPECT_EQ(error, "");
        // Each successful begin raises the ticket by one, so the new offer's number differs from
        // the earlier pairing's.
        EXPECT_EQ(t.slot->ticket(), *earlier + 1);
        EXPECT_EQ(t.slot->role(), PairingRole::Offering);
        // No peer is announced in this test, so the flow is still waiting and the slot shows its
        // first phase.
        EXPECT_EQ(t.slot->view().phase,
                  kind == Kind::Desktop ? PairingPhase::Offering : PairingPhase::ShowingQr);
        EXPECT_EQ(t.spawned_names.size(), 1u);
      } else {
        EXPECT_EQ(error, "Pairing is already in progress.");
        // A refused begin must leave the earlier pairing alone: its view, its ticket and its role
        // as the joining side.
        EXPECT_EQ(t.slot->view(), c.before);
        EXPECT_EQ(t.slot->ticket(), *earlier);
        EXPECT_EQ(t.slot->role(), PairingRole::Joining);
        EXPECT_TRUE(t.spawned_names.empty());
      }
    }
  }
}

TEST(PairingOfferRefusals, AnInvitationTooLongForAQrCodeIsRefusedBeforeTheSlot) {
  OfferBench t;
  t.store_group();
  auto in = t.inputs();
  // A QR code holds at most 2,953 bytes, so 3,000 letters in the address alone are too many. Only
  // this copy of the inputs is changed, not the bench.
  in.env.endpoint.address = "https://" + std::string(3000, 'a') + ".example";
  auto offer = offer_phone_pairing(in);
  ASSERT_FALSE(offer);
  EXPECT_EQ(offer.error(), "sync: qr code: the text is too long for a QR code");
  // The image is drawn before the slot is taken, so this refusal leaves an unused slot and starts
  // no flow.
  EXPECT_EQ(t.slot->view(), PairingView{});
  EXPECT_TRUE(t.spawned_names.empty());
  EXPECT_EQ(t.refreshes, 1);
}

TEST(PairingOfferSlot, ACoreThatNoLongerStartsThreadsGivesTheSlotBack) {
  for (Kind kind : {Kind::Desktop, Kind::Phone}) {
    OfferBench t;
    t.store_group();
    // The offer gets past the server and takes the slot, and fails only when its thread is asked
    // for.
    t.refuse_spawn = true;
    EXPECT_EQ(t.offer_error(kind), "Sync isn't ready yet.");
    EXPECT_EQ(t.spawned_names.size(), 1u);
    // Nothing runs for this offer: the slot shows it ended and takes the next one.
    EXPECT_EQ(t.slot->view(), PairingView::failed("Pairing didn't finish. Try again."));
    EXPECT_EQ(t.refreshes, 1);
    t.refuse_spawn = false;
    // The second offer uses the same bench and slot, so it succeeds only if the first one's ticket
    // was really released.
    EXPECT_EQ(t.offer_error(kind), "");
  }
}

} // namespace
} // namespace vorma::app::sync

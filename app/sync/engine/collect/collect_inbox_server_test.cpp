// Collection of desktop messages against the local sync server, with
// envelopes sealed by the sync core's own code.
#include "app/sync/engine/collect/collect_inbox.h"

#include <fstream>

#include <gtest/gtest.h>

#include "app/sync/engine/applier/changeset_read_ahead.h"
#include "app/sync/engine/collect/testing/collect_fixture.h"
#include "app/sync/mailbox/http_mailbox.h"
#include "tests/sync_server/local_sync_server.h"
#include "vorma-sync-core/stream_io.h"

namespace vorma::app::sync {
namespace {

namespace vs = vorma::sync;
using testing::kCollectNowMs;
using testing::message_id_of;
using vs::testing::member_a;
using vs::testing::member_c;
using vs::testing::member_d;

// Tests here run collect_inbox as device A, whose stored roster_ is one epoch behind the server's
// with_d_. That gap is what sets the cases apart: C is known to both rosters, D only to the newer
// one. Results are read from three places: the report, A's database and the server's own list of
// waiting messages.
class CollectInboxServerTest : public testing::CollectTest {
protected:
  void SetUp() override {
    CollectTest::SetUp();
    mailbox_ =
        make_http_mailbox({.address = server_.base(), .tls_required = false}, HttpMailboxOptions{})
            .value();
    // The engine uses the same mailbox the tests send through, so both talk to one server and its
    // request log covers both.
    engine_->mailbox = mailbox_;
    // The server's group reaches epoch 3: D joined, which A has not seen yet.
    with_d_ = vs::testing::opening_group_with_d();
    const auto& a = member_a().identity.keys;
    // Record 0 creates the group, so the loop appends from index 1, in roster order. A failed
    // ASSERT_TRUE returns from SetUp at once.
    ASSERT_TRUE(mailbox_->create_group(with_d_.group_id, with_d_.records[0], true));
    for (std::size_t i = 1; i < with_d_.records.size(); ++i)
      ASSERT_TRUE(mailbox_->append_roster_record(with_d_.group_id, a, with_d_.records[i]));
  }

  // Seals a message for A alone and posts it as `from`. Tests name an epoch when the sender is D,
  // because that choice decides whether A can catch up with it.
  testing::Sealed send(const vs::testing::Member& from, const MessageId& id, vs::ByteView plaintext,
                       std::optional<std::uint64_t> epoch = {}) {
    // No epoch counts as 2. From 3 on the roster with D is used, below that A's stored one, so D
    // with epoch 2 is sealed under a roster that does not list D.
    const vs::Roster& under = epoch.value_or(2) >= 3 ? with_d_ : roster_;
    auto sealed = testing::seal_plaintext(from, under, {&member_a()}, id, plaintext, epoch);
    auto sent =
        mailbox_->send_message(with_d_.group_id, from.identity.keys, sealed.header, sealed.body);
    // GoogleTest evaluates the streamed text only when the check fails, so error() is not read
    // from a successful result.
    EXPECT_TRUE(sent) << sync_error_text(sent.error());
    return sealed;
  }
  vs::Bytes body_of(std::uint8_t kind, std::string_view payload) {
    return vs::encode_body(
               kind, vs::kCodecDeflate,
               vs::ByteView(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()))
        .value();
  }
  // What the server still keeps for A. 0 after a tick means the message was acknowledged, whether
  // it was stored, rejected or given up.
  std::size_t waiting() const {
    return server_.waiting_for(with_d_.group_id, member_a().record.id).size();
  }
  // Counts downloads of one message: the method and the end of the path must both match, so
  // listings and other calls on the same message are left out.
  std::size_t fetches_of(const MessageId& id) const {
    const std::string path = "/messages/" + vs::to_hex(id);
    std::size_t n = 0;
    for (const auto& request : server_.requests())
      n += request.method == "GET" && request.target.ends_with(path) ? 1 : 0;
    return n;
  }
  // The roster flow brings the server's epoch 3 and counts its calls.
  void reconcile_to_with_d(int& reconciles) {
    // The counter is captured by reference and the hook stays set, so the caller's variable must
    // live through its later collect() calls.
    engine_->collector.hooks.reconcile_roster =
        [this, &reconciles](SyncEngine&,
                            std::uint64_t) -> std::expected<RosterReconcile, std::string> {
      ++reconciles;
      store_roster(with_d_);
      return RosterReconcile{};
    };
  }
  // Each call is one tick with a fresh report, so `received` and `held` never add up over ticks.
  // Problems of single messages stay in the report; only a failed step fails the check here.
  TickReport collect(std::uint64_t now = kCollectNowMs) {
    TickReport report;
    auto collected = collect_inbox(*engine_, now, report);
    EXPECT_TRUE(collected) << collected.error();
    return report;
  }

  vorma::sync_server::LocalSyncServer server_;
  std::shared_ptr<HttpMailbox> mailbox_;
  vs::Roster with_d_;
};

TEST_F(CollectInboxServerTest, ADesktopsMessageIsStoredAndAcknowledged) {
  const MessageId id = message_id_of(1);
  send(member_c(), id, body_of(1, "{\"schema\":2}"));
  // A planted hold from long ago: a message that opens is stored whatever its age, and storing it
  // must clear this key.
  exec("INSERT INTO sync_state (k, v) VALUES ('held_since:" + vs::to_hex(id) + "', '5')");

  const TickReport report = collect();
  EXPECT_TRUE(report.problems.empty()) << report.problems.front();
  EXPECT_EQ(report.received, 1u);
  // received_at is in seconds: store_inbox_message divides the tick's milliseconds by 1000.
  EXPECT_EQ(rows("SELECT message_id, sender, kind, CAST(payload AS TEXT), state, received_at "
                 "FROM sync_inbox"),
            vs::to_hex(id) + "|" + vs::to_string(member_c().record.id) +
                "|1|{\"schema\":2}|pending|1767000000.0");
  // 7 is the number the sealed header gives A. own_sequence finds it by A's device id, and with no
  // earlier row it is stored as it is.
  EXPECT_EQ(rows("SELECT peer, direction, n FROM sync_seq"),
            vs::to_string(member_c().record.id) + "|in|7");
  EXPECT_FALSE(state("held_since:" + vs::to_hex(id)));
  EXPECT_EQ(waiting(), 0u);
  // The change set is read for the applier as it is stored.
  auto handed = engine_->collected.take(vs::to_hex(id));
  ASSERT_TRUE(handed);
  auto read = handed->get();
  ASSERT_TRUE(read);
  EXPECT_EQ(read->text(), "{\"schema\":2}");
}

TEST_F(CollectInboxServerTest, AKnownMessageIsAcknowledgedWithoutBeingFetched) {
  const MessageId id = message_id_of(2);
  send(member_c(), id, body_of(1, "{}"));
  // A ledger row alone makes the message known. It must then leave the server and lose its hold
  // without a download or an inbox row.
  exec("INSERT INTO sync_ledger (message_id, applied_at) VALUES ('" + vs::to_hex(id) + "', 1)");
  exec("INSERT INTO sync_state (k, v) VALUES ('held_since:" + vs::to_hex(id) + "', '5')");
  const TickReport report = collect();
  EXPECT_FALSE(state("held_since:" + vs::to_hex(id)));
  EXPECT_EQ(report.received, 0u);
  EXPECT_EQ(fetches_of(id), 0u);
  EXPECT_EQ(waiting(), 0u);
  EXPECT_EQ(rows("SELECT count(*) FROM sync_inbox"), "0");
}

TEST_F(CollectInboxServerTest, AnUnknownSenderAtAnEpochTheRosterReachesIsRejected) {
  const MessageId id = message_id_of(3);
  // A's roster is already at epoch 2 and has no D, so waiting for a newer roster could not help:
  // rejected at once, not held.
  send(member_d(), id, body_of(1, "{}"), 2);
  const TickReport report = collect();
  ASSERT_EQ(report.problems, std::vector<std::string>{"Rejected a message"});
  EXPECT_EQ(state("problem:rejected"), "Rejected a message");
  EXPECT_EQ(waiting(), 0u);
  EXPECT_EQ(report.held, 0u);
}

TEST_F(CollectInboxServerTest, ANewerRosterHoldsTheMessageUntilTheStoredRosterReachesIt) {
  const MessageId id = message_id_of(4);
  send(member_d(), id, body_of(1, "{}"), 3);
  TickReport first = collect();
  EXPECT_EQ(first.held, 1u);
  EXPECT_EQ(first.received, 0u);
  EXPECT_EQ(state("held_since:" + vs::to_hex(id)), std::to_string(kCollectNowMs));
  EXPECT_EQ(waiting(), 1u);
  {
    // The lock ends with this block because the next collect() takes the same mutex, which is not
    // recursive.
    std::lock_guard lock(engine_->collector.mutex);
    ASSERT_TRUE(engine_->collector.holds.contains(id));
    // The hold keeps the epoch of A's stored roster, 2, not the message's 3: any roster past it is
    // reason to try again.
    EXPECT_EQ(engine_->collector.holds[id].epoch, 2u);
  }

  // Still at epoch 2 a minute later: held again, its first time kept.
  TickReport again = collect(kCollectNowMs + 60'000);
  EXPECT_EQ(again.held, 1u);
  // first_held_at inserts with DO NOTHING, so the later tick's time does not replace the first
  // one.
  EXPECT_EQ(state("held_since:" + vs::to_hex(id)), std::to_string(kCollectNowMs));

  // The roster flow brings epoch 3: the message is fetched, opened and stored.
  int reconciles = 0;
  reconcile_to_with_d(reconciles);
  TickReport later = collect(kCollectNowMs + 120'000);
  EXPECT_EQ(later.received, 1u);
  EXPECT_EQ(later.held, 0u);
  EXPECT_EQ(reconciles, 1);
  EXPECT_FALSE(state("held_since:" + vs::to_hex(id)));
  EXPECT_EQ(waiting(), 0u);
}

TEST_F(CollectInboxServerTest, OneReconciliationFindsTheNewSenderWithinTheSameTick) {
  const MessageId id = message_id_of(5);
  send(member_d(), id, body_of(1, "{}"), 3);
  // With a second message from D, a reconciliation per message would count 2. The first brings
  // epoch 3 and the other finds D already there.
  send(member_d(), message_id_of(6), body_of(1, "{}"), 3);
  int reconciles = 0;
  reconcile_to_with_d(reconciles);
  // A recent check leaves the start of the step alone; the unknown senders ask once.
  engine_->collector.last_roster_check = kCollectNowMs - 1000;
  const TickReport report = collect();
  EXPECT_EQ(report.received, 2u);
  EXPECT_EQ(reconciles, 1);
}

TEST_F(CollectInboxServerTest, AHoldOfADayIsGivenUp) {
  const MessageId id = message_id_of(7);
  send(member_d(), id, body_of(1, "{}"), 3);
  // At kCollectNowMs the wait is 86,399,999 ms, one below the limit, so the message is held.
  exec("INSERT INTO sync_state (k, v) VALUES ('held_since:" + vs::to_hex(id) + "', '" +
       std::to_string(kCollectNowMs - 86'399'999) + "')");
  EXPECT_EQ(collect().held, 1u);
  EXPECT_EQ(waiting(), 1u);

  // One millisecond later the wait is exactly 86,400,000, which is no longer below the limit: the
  // message is given up, its key deleted and the server told.
  const TickReport late = collect(kCollectNowMs + 1);
  EXPECT_EQ(late.problems, std::vector<std::string>{"Couldn't verify a message"});
  EXPECT_EQ(state("problem:unverified"), "Couldn't verify a message");
  EXPECT_FALSE(state("held_since:" + vs::to_hex(id)));
  EXPECT_EQ(waiting(), 0u);
}

TEST_F(CollectInboxServerTest, ANewerKindIsHeldForAnUpdateAndNotFetchedAgain) {
  const MessageId id = message_id_of(8);
  const vs::Bytes plaintext = {6, 0, '{', '}'};
  send(member_c(), id, plaintext);
  EXPECT_EQ(collect().held, 1u);
  EXPECT_EQ(fetches_of(id), 1u);
  // Still counted as held in the second tick, but the hold in memory spares the download, so the
  // fetch count stays at 1.
  EXPECT_EQ(collect().held, 1u);
  EXPECT_EQ(fetches_of(id), 1u);
  // An update hold does not acknowledge: the server's copy is the one an updated program will
  // fetch.
  EXPECT_EQ(waiting(), 1u);
  EXPECT_EQ(rows("SELECT count(*) FROM sync_inbox"), "0");
}

TEST_F(CollectInboxServerTest, AMessageThatNeverOpensIsRejectedWithTheSendersName) {
  // The stored profile supplies the name in the problem text; without one the text is the bare
  // "Rejected a message".
  exec("INSERT INTO sync_state (k, v) VALUES ('profile:" + vs::to_string(member_c().record.id) +
       "', '{\"name\":\"Office PC\",\"kind\":\"linux\",\"hlc\":\"x\"}')");
  const MessageId id = message_id_of(9);
  // A staged recording from a desktop: only phones send those.
  send(member_c(), id, vs::encode_body(5, 0, vs::Bytes{1, 2}).value());
  exec("INSERT INTO sync_state (k, v) VALUES ('held_since:" + vs::to_hex(id) + "', '5')");
  const TickReport report = collect();
  EXPECT_EQ(report.problems, std::vector<std::string>{"Rejected a message from Office PC"});
  EXPECT_EQ(state("problem:rejected"), "Rejected a message from Office PC");
  EXPECT_TRUE(state("problem:rejected:at"));
  EXPECT_FALSE(state("held_since:" + vs::to_hex(id)));
  EXPECT_EQ(waiting(), 0u);
  EXPECT_EQ(rows("SELECT count(*) FROM sync_inbox"), "0");
}

TEST_F(CollectInboxServerTest, AListingFailureIsOneProblem) {
  server_.answer_next("GET", "/v1/groups/", 1,
                      {.status = 502, .body = "bad gateway", .headers = {}});
  const TickReport report = collect();
  ASSERT_EQ(report.problems.size(), 1u);
  // A 502 says nothing about the group, so it must not set the marker that goes with forgetting
  // it.
  EXPECT_FALSE(state("group_gone"));
}

TEST_F(CollectInboxServerTest, AGroupTheServerNoLongerKnowsIsForgotten) {
  std::filesystem::create_directories(engine_->incoming_dir);
  const auto staged = engine_->incoming_dir / "ab.m4a";
  { std::ofstream(staged) << "audio"; }
  std::vector<std::string> forgotten;
  engine_->collector.hooks.forget_sync_data =
      [&](database::Connection& conn, std::string_view me) -> std::expected<void, std::string> {
    // The hook must run inside the caller's transaction, so that what it forgets is committed or
    // rolled back with the rest.
    EXPECT_TRUE(conn.in_transaction());
    forgotten.emplace_back(me);
    return {};
  };
  // Deleting the group as A makes the next listing fail with "not_found", the code later expected
  // in `group_gone`.
  ASSERT_TRUE(mailbox_->delete_group(with_d_.group_id, member_a().identity.keys));

  const TickReport report = collect();
  EXPECT_TRUE(report.problems.empty());
  EXPECT_EQ(forgotten, std::vector<std::string>{vs::to_string(member_a().record.id)});
  EXPECT_EQ(state("group_gone"), "not_found");
  EXPECT_FALSE(std::filesystem::exists(engine_->incoming_dir));
  // The server dropped that recording when it was staged: its audio is kept.
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "sync" / "kept" / "ab.m4a"));
}

} // namespace
} // namespace vorma::app::sync

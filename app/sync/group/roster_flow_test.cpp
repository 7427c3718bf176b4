/*
 * Tests the growth of the stored roster chain and what follows from it: forks, refusals, notices,
 * greetings, forgetting and the results handed to the exchange and the applier. The fixture gives
 * desktops A and B a chain of three records, the genesis at epoch 0, B at epoch 1 and phone P at
 * epoch 2. Tests extend copies of that chain and either put the result on the local server for a
 * reconciliation or apply the records on A directly. Many compare a text snapshot of the sync
 * tables taken before and after, and the last test runs mutated batches against the same rules.
 */
#include "app/sync/group/roster_flow.h"

#include <gtest/gtest.h>

#include "app/sync/group/testing/two_desk_group.h"
#include "vorma-sync-core/exchange/roster_message.h"
#include "vorma-sync-core/testing/byte_mutator.h"

namespace vorma::app::sync {
namespace {

namespace vs = vorma::sync;
using testing::add_on;
using testing::desk_a;
using testing::desk_b;
using testing::desk_d;
using testing::extra;
using testing::hex_of;
using testing::phone_p;
using testing::remove_on;
using testing::with;

// Plays the caller's part for the apply step: it owns the transaction and decides whether to
// commit.
class RosterFlowTest : public testing::GroupTest {
protected:
  // The records applied on A in one transaction, committed unless it failed.
  std::expected<RosterOutcome, std::string> apply_on_a(std::vector<vs::RosterRecord> records,
                                                       std::uint64_t at) {
    auto writer = a.db->lock_writer();
    EXPECT_TRUE(writer);
    auto tx = writer->connection().begin();
    EXPECT_TRUE(tx);
    auto applied = apply_roster_records(*a.engine, tx->connection(), records, at);
    // A fork is a value and is committed as well, so tests can find the 'stopped' mark afterwards.
    // An error leaves the transaction to roll back.
    if (applied) EXPECT_TRUE(database::commit_transaction(*tx));
    return applied;
  }
};

TEST_F(RosterFlowTest, TheServerRepeatingTheLastRecordChangesNothingAndCountsAsChecked) {
  const std::string before = sync_keeping(a);
  // The fetch starts at the last epoch held, so the answer repeats the record of epoch 2. It
  // verifies as already held and the chain does not grow.
  auto outcome = reconcile_with_server(*a.engine, later(5));
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(*outcome, RosterOutcome::ok(false));
  EXPECT_EQ(sync_keeping(a), before);
  // An answer with nothing new still counts as a completed check.
  EXPECT_EQ(a.engine->marks_checked_at, later(5));
  auto hook = reconcile_roster_hook(*a.engine, later(6));
  ASSERT_TRUE(hook) << hook.error();
  EXPECT_EQ(hook->kind, RosterReconcile::Kind::Current);
}

TEST_F(RosterFlowTest, ADifferentValidlySignedRecordAtAHeldEpochStopsSyncAndKeepsTheRoster) {
  // A's own add of another phone where the server's chain has B's add of P.
  vs::Roster rival = stored_chain(a);
  // Dropping the last record puts the rival's next add at epoch 2, the epoch at which A already
  // holds B's add of P.
  rival.records.pop_back();
  ASSERT_TRUE(server.put_roster_record(roster.group_id, add_on(rival, desk_a(), extra(1))));
  const std::string chain_before = state(a, "roster");

  // The second round shows that a fork found again, with 'stopped' already written, gives the same
  // result and still leaves the chain alone.
  for (int round = 0; round < 2; ++round) {
    auto outcome = reconcile_with_server(*a.engine, later(round));
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->kind, RosterOutcome::Kind::Forked);
    EXPECT_EQ(state(a, "stopped"), "fork");
    EXPECT_EQ(state(a, "roster"), chain_before);
  }
  auto hook = reconcile_roster_hook(*a.engine, later(3));
  ASSERT_TRUE(hook) << hook.error();
  EXPECT_EQ(hook->kind, RosterReconcile::Kind::Stopped);
  // No round reached the end of a successful check, so the time was never set.
  EXPECT_FALSE(a.engine->marks_checked_at);

  // The same record in another desktop's roster message stops the applier too.
  auto writer = a.db->lock_writer();
  ASSERT_TRUE(writer);
  auto tx = writer->connection().begin();
  ASSERT_TRUE(tx);
  const vs::RosterRecord forked = add_on(rival, desk_a(), extra(1));
  // The same conflict arriving by the applier's path, in a transaction the caller opened.
  auto flow = roster_flow(*a.engine, tx->connection(), std::span(&forked, 1), later(4));
  ASSERT_TRUE(flow) << flow.error();
  EXPECT_EQ(*flow, RosterFlowReport::Stopped);
}

TEST_F(RosterFlowTest, RefusedRecordsAreNamedWithTheirEpochAndStoreNothing) {
  const vs::Roster chain = stored_chain(a);
  // A valid chain one record longer than the stored one. A record built on it has epoch 4, while
  // the stored chain can only take epoch 3.
  const vs::Roster next = with(chain, add_on(chain, desk_b(), extra(1)));
  vs::Roster wrong_group = chain;
  wrong_group.group_id[0] ^= 1;
  vs::RosterRecord forged = add_on(chain, desk_b(), extra(2));
  // One flipped bit makes the signature invalid while the record's other fields stay correct.
  forged.signature[5] ^= 1;
  const struct {
    const char* name;
    vs::RosterRecord record;
    std::string error;
  } cases[] = {
      {"an epoch skipped", add_on(next, desk_b(), extra(2)),
       "sync: roster record 4 refused: roster epoch out of order"},
      {"signed by a phone", add_on(chain, phone_p(), extra(2)),
       "sync: roster record 3 refused: roster signer not allowed"},
      {"bad signature", forged, "sync: roster record 3 refused: invalid signature"},
      {"another group", add_on(wrong_group, desk_b(), extra(2)),
       "sync: roster record 3 refused: group mismatch"},
  };
  const std::string before = sync_keeping(a);
  for (const auto& c : cases) {
    auto applied = apply_on_a({c.record}, later(1));
    ASSERT_FALSE(applied) << c.name;
    EXPECT_EQ(applied.error(), c.error) << c.name;
    // The cases share one database, so this also shows that each one starts from the same state.
    EXPECT_EQ(sync_keeping(a), before) << c.name;
  }
}

TEST_F(RosterFlowTest, AStoredChainThatWouldNotTakeTheGrownOneFailsTheApply) {
  // Stands in for a writer that replaced the chain after it was read.
  exec(a, "CREATE TRIGGER test_keep_roster BEFORE UPDATE ON sync_state WHEN OLD.k = 'roster' "
          "BEGIN SELECT RAISE(IGNORE); END");
  const vs::Roster chain = stored_chain(a);
  const std::string before = sync_keeping(a);
  auto applied = apply_on_a({add_on(chain, desk_b(), extra(1))}, later(1));
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error(), "sync: roster changed underneath apply");
  EXPECT_EQ(sync_keeping(a), before);
}

TEST_F(RosterFlowTest, APhoneAddedByAnotherDesktopGetsANoticeButNoGreeting) {
  const vs::Roster chain = stored_chain(a);
  // A's database does not have the record yet, so the reconciliation has to fetch it.
  put_on_server_only(with(chain, add_on(chain, desk_b(), extra(1))));
  auto outcome = reconcile_with_server(*a.engine, later(7));
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(*outcome, RosterOutcome::ok(true));
  // The notice is stored under the added device's id and names the signer of the add and the time
  // of the apply.
  EXPECT_EQ(state(a, "notice:added:" + hex_of(extra(1))),
            fmt::format(R"({{"by":"{}","at":{}}})", hex_of(desk_b()), later(7)));
  // No owed meetings and no queued profile: a phone added elsewhere gets neither part of a
  // greeting.
  EXPECT_EQ(count(a, "sync_owed"), "0");
  EXPECT_EQ(outbox(a), "");
  EXPECT_EQ(stored_chain(a).records.size(), 4u);
  // The record is now part of the stored chain, so the server's answer only repeats it.
  auto hook = reconcile_roster_hook(*a.engine, later(8));
  ASSERT_TRUE(hook);
  EXPECT_EQ(hook->kind, RosterReconcile::Kind::Current);
}

TEST_F(RosterFlowTest, ADesktopAddedByAnotherMemberIsGreetedWithWhatThisDesktopMade) {
  // Three meetings, one each from A, B and phone P. Only A's own, m-a, may be owed to the new
  // desktop.
  exec(a, fmt::format("INSERT INTO sync_sent (meetingId, origin, at) VALUES "
                      "('m-a', '{}', 1), ('m-b', '{}', 1), ('m-p', '{}', 1)",
                      hex_of(desk_a()), hex_of(desk_b()), hex_of(phone_p())));
  const vs::Roster chain = stored_chain(a);
  put_on_server_only(with(chain, add_on(chain, desk_b(), desk_d())));
  auto outcome = reconcile_with_server(*a.engine, later(2));
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(*outcome, RosterOutcome::ok(true));
  EXPECT_EQ(rows(a, "SELECT peer, meetingId FROM sync_owed"), hex_of(desk_d()) + "|m-a");
  // Kind 4 is A's profile, addressed to the new desktop alone.
  EXPECT_EQ(outbox(a), fmt::format(R"(4|["{}"])", hex_of(desk_d())));
  EXPECT_EQ(state(a, "notice:added:" + hex_of(desk_d())),
            fmt::format(R"({{"by":"{}","at":{}}})", hex_of(desk_b()), later(2)));
  // Applying the same records again greets nobody twice.
  auto again = apply_on_a(stored_chain(a).records, later(3));
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, RosterOutcome::ok(false));
  EXPECT_EQ(count(a, "sync_outbox"), "1");
}

TEST_F(RosterFlowTest, AddsByThisDeviceOrOfThisDeviceGetNoNotice) {
  const vs::Roster chain = stored_chain(a);
  // Here the signer is this device, the first of the two reasons to skip a notice.
  auto own = apply_on_a({add_on(chain, desk_a(), extra(1))}, later(1));
  ASSERT_TRUE(own) << own.error();
  EXPECT_EQ(count(a, "sync_state", "k GLOB 'notice:*'"), "0");

  // On B, the chain's add of B itself by A (epoch 1) came with the rest.
  exec(b, "DELETE FROM sync_state WHERE k = 'roster'");
  exec(b, fmt::format("INSERT INTO sync_state (k, v) VALUES ('roster', '{}')",
                      roster_text(std::span(chain.records).first(1))));
  auto writer = b.db->lock_writer();
  ASSERT_TRUE(writer);
  auto tx = writer->connection().begin();
  ASSERT_TRUE(tx);
  // The signer is A, a different device, so only the check on the record's subject can suppress
  // the notice.
  auto applied = apply_roster_records(*b.engine, tx->connection(),
                                      std::span(chain.records).subspan(1, 1), later(1));
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_EQ(database::testing::rows_text(tx->connection(),
                                         "SELECT count(*) FROM sync_state WHERE k GLOB 'notice:*'"),
            "0");
}

TEST_F(RosterFlowTest, ARemovedDeviceIsForgottenButKeepsItsProfile) {
  const std::string p = hex_of(phone_p());
  // Gives phone P a row in each place that is to be cleared, plus a profile. B's row for the same
  // meeting shows that the deletes are limited to the removed peer.
  exec(a, fmt::format("INSERT INTO sync_owed (peer, meetingId) VALUES ('{0}', 'm1'), ('{1}', 'm1');"
                      "INSERT INTO sync_owed_dictation (peer, dictationId) VALUES ('{0}', 'd1');"
                      "INSERT INTO sync_state (k, v) VALUES ('invitee:{0}', '1'), "
                      "('notice:added:{0}', '{{}}'), ('profile:{0}', '{{\"name\":\"Pixel\","
                      "\"kind\":\"phone\",\"hlc\":\"x\"}}')",
                      p, hex_of(desk_b())));
  const vs::Roster chain = stored_chain(a);
  auto applied = apply_on_a({remove_on(chain, desk_b(), phone_p())}, later(1));
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_EQ(rows(a, "SELECT peer FROM sync_owed"), hex_of(desk_b()));
  EXPECT_EQ(count(a, "sync_owed_dictation"), "0");
  // Matches keys that end in P's id whatever their prefix, so a leftover invitee mark or notice
  // would show up beside the profile.
  EXPECT_EQ(rows(a, fmt::format("SELECT k FROM sync_state WHERE k LIKE '%{}' ORDER BY k", p)),
            "profile:" + p);
}

TEST_F(RosterFlowTest, ADesktopAddedAndRemovedInOneBatchLeavesNothingBehind) {
  const vs::Roster chain = stored_chain(a);
  const vs::Roster added = with(chain, add_on(chain, desk_b(), desk_d()));
  const vs::Roster removed = with(added, remove_on(added, desk_b(), desk_d()));
  // A gets the add at epoch 3 and the removal at epoch 4 in one answer, so both are above its tip
  // of 2.
  put_on_server_only(removed);
  auto outcome = reconcile_with_server(*a.engine, later(1));
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(*outcome, RosterOutcome::ok(true));
  EXPECT_EQ(stored_chain(a).records.size(), 5u);
  // The notice for D was written for the first record and deleted for the second. The greeting
  // looks at the final chain, where D is no member.
  EXPECT_EQ(count(a, "sync_state", "k GLOB 'notice:*'"), "0");
  EXPECT_EQ(count(a, "sync_owed"), "0");
  EXPECT_EQ(outbox(a), "");
}

TEST_F(RosterFlowTest, ThisDevicesOwnRemovalIsStoredAndGreetsNobody) {
  const vs::Roster chain = stored_chain(a);
  const vs::Roster added = with(chain, add_on(chain, desk_b(), desk_d()));
  const vs::Roster removed = with(added, remove_on(added, desk_b(), desk_a()));
  // Only the two new records, D's add at epoch 3 and A's removal at epoch 4, without the ones A
  // already holds.
  auto applied = apply_on_a({removed.records[3], removed.records[4]}, later(1));
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_EQ(*applied, RosterOutcome::ok(true));
  const vs::Roster stored = stored_chain(a);
  EXPECT_EQ(stored.records.size(), 5u);
  EXPECT_FALSE(vs::find_member(stored.records, desk_a().record.id));
  // D was added by B, but a device outside the group greets nobody.
  EXPECT_EQ(count(a, "sync_owed"), "0");
  EXPECT_EQ(outbox(a), "");
  // Notices are written before the membership check, so D's is there although the greeting was
  // skipped.
  EXPECT_NE(state(a, "notice:added:" + hex_of(desk_d())), "");
}

TEST_F(RosterFlowTest, TheExchangeIsStoppedWhenTheServersRecordsTakeThisDeviceOut) {
  // The server still answered this once, as it does before it revokes A.
  const vs::Roster chain = stored_chain(a);
  const vs::Roster removed = with(chain, remove_on(chain, desk_b(), desk_a()));
  std::string records = "[";
  // Starts at index 2, the last record A holds, as the real answer would. The removal of A follows
  // it at epoch 3.
  for (std::size_t i = 2; i < removed.records.size(); ++i)
    records +=
        (i > 2 ? ",\"" : "\"") + base64_encode(vs::roster_record_bytes(removed.records[i])) + "\"";
  server.answer_next("GET", "/v1/groups/" + vs::to_hex(roster.group_id) + "/roster", 1,
                     {.status = 200, .body = R"({"records":)" + records + "]}", .headers = {}});
  auto hook = reconcile_roster_hook(*a.engine, later(1));
  ASSERT_TRUE(hook) << hook.error();
  // The chain did grow, but the membership check comes before the Updated result, so the exchange
  // stops.
  EXPECT_EQ(hook->kind, RosterReconcile::Kind::Stopped);
  EXPECT_EQ(stored_chain(a).records.size(), 4u);
}

TEST_F(RosterFlowTest, AnUnreachableServerIsDeferredAndChangesNothing) {
  refuse_roster("GET", 502, "bad_gateway");
  const std::string before = sync_keeping(a);
  auto outcome = reconcile_with_server(*a.engine, later(1));
  ASSERT_TRUE(outcome) << outcome.error();
  // A refusal by the server is a value and not an error. Its text reaches the exchange as the
  // problem, as the second half shows.
  EXPECT_EQ(*outcome, RosterOutcome::deferred("sync server error 502 bad_gateway"));
  EXPECT_EQ(sync_keeping(a), before);
  // A check that got no answer must not count as one.
  EXPECT_FALSE(a.engine->marks_checked_at);

  refuse_roster("GET", 503, "unavailable");
  auto hook = reconcile_roster_hook(*a.engine, later(2));
  ASSERT_TRUE(hook) << hook.error();
  EXPECT_EQ(hook->kind, RosterReconcile::Kind::Problem);
  EXPECT_EQ(hook->problem, "sync server error 503 unavailable");
}

TEST_F(RosterFlowTest, WithoutAStoredRosterThereIsNothingToReconcile) {
  // Without a chain there is no group id or last epoch to ask with, so this is an error and not a
  // deferral.
  exec(a, "DELETE FROM sync_state WHERE k IN ('group', 'roster')");
  auto outcome = reconcile_with_server(*a.engine, later(1));
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "sync: no roster");
}

TEST_F(RosterFlowTest, TheRosterMessageCarriesEveryRecordButTheGenesis) {
  const vs::Roster chain = stored_chain(a);
  // The genesis alone leaves nothing to send, which gives an empty array and not an empty string.
  EXPECT_EQ(roster_message_payload(std::span(chain.records).first(1)), "[]");
  const std::string payload = roster_message_payload(chain.records);
  EXPECT_EQ(payload,
            fmt::format(R"(["{}","{}"])", base64_encode(vs::roster_record_bytes(chain.records[1])),
                        base64_encode(vs::roster_record_bytes(chain.records[2]))));
  auto back = vs::decode_roster_message_records(payload);
  ASSERT_TRUE(back);
  // Reading the payload back gives the records from epoch 1 on, in chain order.
  EXPECT_EQ(*back, std::vector(chain.records.begin() + 1, chain.records.end()));
}

// Roster records arrive from other computers and the server: whatever they
// hold, the stored chain only grows by records that verify, and a fork only
// sets 'stopped'.
TEST_F(RosterFlowTest, MutatedRecordsOnlyEverAppendValidRecordsOrStop) {
  const vs::Roster chain = stored_chain(a);
  const vs::Roster with_d = with(chain, add_on(chain, desk_b(), desk_d()));
  const vs::Roster with_q = with(with_d, add_on(with_d, desk_d(), extra(1)));
  const vs::Roster without_p = with(with_q, remove_on(with_q, desk_b(), phone_p()));
  vs::Roster rival = chain;
  rival.records.pop_back();
  // In order: the last held record, three that are valid only one after another (epochs 3, 4 and
  // 5), a fork at epoch 2 and an older held record. A batch with the epoch 3 and 4 records in that
  // order grows the chain from three records to five.
  const std::vector<vs::RosterRecord> samples = {
      chain.records[2],
      with_d.records[3],
      with_q.records[4],
      without_p.records[5],
      add_on(rival, desk_a(), extra(2)),
      chain.records[1],
  };
  const std::string old_text = state(a, "roster");
  // Copies of the tables, from which each round that changed something is undone.
  for (std::string_view table : {"sync_state", "sync_outbox", "sync_owed", "sync_owed_dictation"})
    exec(a, fmt::format("CREATE TABLE kept_{0} AS SELECT * FROM {0}", table));
  const std::string before = sync_keeping(a);

  vs::testing::ByteMutator mutator(0x2f10);
  std::map<RosterOutcome::Kind, int> seen;
  int grown = 0;
  for (int round = 0; round < 300; ++round) {
    std::vector<vs::RosterRecord> batch;
    // One to four records, so a batch can mix valid, repeated, forking and refused ones.
    const std::size_t size = 1 + mutator.random()() % 4;
    for (std::size_t i = 0; i < size; ++i) {
      vs::RosterRecord record = samples[mutator.random()() % samples.size()];
      // About half the records are mutated. When the mutated bytes no longer decode, the
      // unmodified sample is used, so the batch keeps its size.
      if (mutator.random()() % 2 == 0) {
        auto mutated = vs::decode_roster_record(mutator.mutate(vs::roster_record_bytes(record)));
        if (mutated) record = *mutated;
      }
      batch.push_back(record);
    }
    auto applied = apply_on_a(batch, later(round));
    if (!applied) {
      EXPECT_EQ(sync_keeping(a), before) << applied.error();
      // A failed batch was rolled back, as just checked, so there is nothing to restore.
      continue;
    }
    ++seen[applied->kind];
    if (applied->grew) ++grown;
    if (applied->kind == RosterOutcome::Kind::Forked) {
      EXPECT_EQ(state(a, "roster"), old_text);
      EXPECT_EQ(state(a, "stopped"), "fork");
    } else {
      EXPECT_EQ(state(a, "stopped"), "");
      // The old chain, then given records each of which verifies in turn.
      const vs::Roster now = stored_chain(a);
      vs::Roster rebuilt = chain;
      // Has to hold before the loop below, which indexes the records after the old chain.
      ASSERT_GE(now.records.size(), chain.records.size());
      for (std::size_t i = chain.records.size(); i < now.records.size(); ++i) {
        // Each appended record must come from this batch and verify on top of those before it. The
        // expected false means that it was newly appended and not already held.
        EXPECT_NE(std::ranges::find(batch, now.records[i]), batch.end());
        auto appended = vs::verify_roster_append(rebuilt, now.records[i]);
        EXPECT_TRUE(appended && !*appended);
      }
      EXPECT_TRUE(std::equal(chain.records.begin(), chain.records.end(), now.records.begin()));
    }
    // Puts the tables back, so the next round starts from the three-record chain with no 'stopped'
    // mark.
    for (std::string_view table : {"sync_state", "sync_outbox", "sync_owed", "sync_owed_dictation"})
      exec(a, fmt::format("DELETE FROM {0}; INSERT INTO {0} SELECT * FROM kept_{0}", table));
  }
  // The samples reach every outcome.
  EXPECT_GT(seen[RosterOutcome::Kind::Ok], 0);
  EXPECT_GT(seen[RosterOutcome::Kind::Forked], 0);
  EXPECT_GT(grown, 0);
}

} // namespace
} // namespace vorma::app::sync

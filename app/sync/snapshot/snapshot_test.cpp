#include <gtest/gtest.h>

#include "app/sync/engine/oversize.h"
#include "app/sync/gather/gather_changes.h"
#include "app/sync/gather/queue_changeset.h"
#include "app/sync/gather/testing/exchange_library.h"
#include "app/sync/snapshot/snapshot_batch.h"
#include "app/sync/snapshot/snapshot_meeting.h"
#include "app/sync/snapshot/snapshot_pass.h"

namespace vorma::app::sync {
namespace {

using testing::kNowMs;
using testing::kNowS;
using testing::row_names;
using vorma::sync::RowChange;

const std::string kZeroClock = vorma::sync::format_hlc(vorma::sync::Hlc{});

class SnapshotTest : public testing::ExchangeLibraryTest {
protected:
  std::string serve() {
    auto done = snapshot_pass(engine_, kNowMs);
    return done ? std::string() : done.error();
  }
  std::string gather() {
    auto done = gather_changes(engine_, engine_.clock, kNowMs);
    return done ? std::string() : done.error();
  }
  // Recorded as first offered by `origin` (this device by default).
  void offered(std::string_view meeting, std::string origin = "") {
    exec(fmt::format("INSERT INTO sync_sent (meetingId, origin, at) VALUES ('{}', '{}', 1)",
                     meeting, origin.empty() ? a_hex() : origin));
  }
  void owe(std::string_view meeting, std::string peer = "") {
    exec(fmt::format("INSERT INTO sync_owed (peer, meetingId) VALUES ('{}', '{}')",
                     peer.empty() ? c_hex() : peer, meeting));
  }
  void owe_dictation(std::string_view dictation, std::string peer = "") {
    exec(fmt::format("INSERT INTO sync_owed_dictation (peer, dictationId) VALUES ('{}', '{}')",
                     peer.empty() ? c_hex() : peer, dictation));
  }
  std::string owed() {
    return rows("SELECT meetingId FROM sync_owed UNION ALL "
                "SELECT 'd:' || dictationId FROM sync_owed_dictation ORDER BY 1");
  }
};

TEST_F(SnapshotTest, AnOwedMeetingGoesToThePeerAloneWithTheClocksItHas) {
  seed_meeting("m1", 2);
  ASSERT_EQ(gather(), "");
  owe("m1");
  ASSERT_EQ(serve(), "");

  auto sent = outbox();
  ASSERT_EQ(sent.size(), 2u);
  const auto& snapshot = sent[1];
  EXPECT_EQ(snapshot.kind, 2);
  EXPECT_EQ(snapshot.recipients, "[\"" + c_hex() + "\"]");
  EXPECT_EQ(snapshot.meetings, "[\"m1\"]");
  EXPECT_EQ(row_names(snapshot.changeset.rows),
            "tag/t1 meeting/m1 segment/m1-s0 segment/m1-s1 summary/m1-sum note/m1-n "
            "action_point/m1-ap meeting_tag/m1|t1 action_point_meeting/m1-ap|m1");
  EXPECT_TRUE(snapshot.changeset.refs.empty());
  EXPECT_EQ(snapshot.changeset.origins, (std::map<std::string, std::string>{{"m1", a_hex()}}));
  // Nothing is stamped anew: every row repeats what the gathered message said.
  for (const auto& row : snapshot.changeset.rows) {
    bool found = false;
    for (const auto& gathered : sent[0].changeset.rows)
      if (gathered.tbl == row.tbl && gathered.pk == row.pk) {
        EXPECT_EQ(row, gathered) << row.pk;
        found = true;
      }
    EXPECT_TRUE(found) << row.pk;
  }
  EXPECT_EQ(owed(), "");
  // Checkpoints waited only for the pass's commit.
  auto writer = pool().lock_writer();
  ASSERT_TRUE(writer);
  EXPECT_FALSE(writer->connection().checkpoint_deferred());
}

TEST_F(SnapshotTest, AMeetingNeverGatheredCarriesTheZeroClock) {
  seed_meeting("m1", 1);
  offered("m1");
  owe("m1");
  ASSERT_EQ(serve(), "");
  auto sent = outbox();
  ASSERT_EQ(sent.size(), 1u);
  for (const auto& row : sent[0].changeset.rows) {
    for (const auto& [name, field] : row.fields)
      EXPECT_EQ(field.hlc, kZeroClock) << row.pk;
    const bool link = row.tbl == "meeting_tag" || row.tbl == "action_point_meeting";
    EXPECT_EQ(row.present, link ? std::optional(kZeroClock) : std::nullopt) << row.pk;
  }
}

TEST_F(SnapshotTest, MeetingsShareATagOncePerMessageAndASplitRepeatsIt) {
  seed_meeting("m1", 1, "t1", kNowS - 90000);
  seed_meeting("m2", 1, "t1", kNowS - 80000);
  offered("m1");
  offered("m2");
  owe("m1");
  owe("m2");
  ASSERT_EQ(serve(), "");
  auto sent = outbox();
  ASSERT_EQ(sent.size(), 1u);
  // Newest first; the shared tag travels once, before the first meeting.
  EXPECT_EQ(sent[0].meetings, "[\"m2\",\"m1\"]");
  EXPECT_EQ(row_names(sent[0].changeset.rows).substr(0, 28), "tag/t1 meeting/m2 segment/m2");
  EXPECT_EQ(row_names(sent[0].changeset.rows).find("tag/t1", 1), std::string::npos);

  exec("DELETE FROM sync_outbox");
  owe("m1");
  owe("m2");
  engine_.limits.snapshot_max_rows = 10;
  ASSERT_EQ(serve(), "");
  sent = outbox();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].meetings, "[\"m2\"]");
  EXPECT_EQ(sent[1].meetings, "[\"m1\"]");
  EXPECT_EQ(row_names(sent[1].changeset.rows).substr(0, 17), "tag/t1 meeting/m1");
  EXPECT_EQ(owed(), "");
}

TEST_F(SnapshotTest, WhatCannotBeSentNowStaysOwedAndWhatNeverCanIsCleared) {
  seed_meeting("marked", 0, "");
  offered("marked");
  mark("meeting", "marked");
  // Recorded here an hour ago: not settled yet.
  exec(fmt::format("INSERT INTO meeting (id, startedAt, endedAt, state) VALUES "
                   "('fresh', {0} - 4000, {0} - 3600, 'ended')",
                   kNowS));
  offered("fresh");
  seed_meeting("unoffered", 0, "");
  seed_meeting("too_big", 0, "");
  offered("too_big");
  exec(R"(INSERT INTO sync_state (k, v) VALUES ('problem:oversize',
          '[{"kind":"meeting","id":"too_big","tbl":"segment","pk":"s","col":"text"}]'))");
  for (auto id : {"marked", "fresh", "unoffered", "too_big", "gone"})
    owe(id);
  ASSERT_EQ(serve(), "");
  EXPECT_TRUE(outbox().empty());
  EXPECT_EQ(owed(), "fresh;marked");
}

TEST_F(SnapshotTest, AMeetingThatHasNotEndedIsDropped) {
  exec(fmt::format("INSERT INTO meeting (id, startedAt, state) VALUES ('live', {}, 'recording')",
                   kNowS - 100));
  offered("live", c_hex());
  auto writer = pool().lock_writer();
  auto tx = writer->connection().begin();
  ASSERT_TRUE(tx);
  auto done = snapshot_meeting(
      writer->connection(),
      {.max_rows = 100, .max_bytes = 1 << 20, .max_meetings = 5, .byte_budget = 1 << 20}, {"live"},
      {.peer = vorma::sync::testing::desktop_c().id, .now_ms = kNowMs});
  ASSERT_TRUE(done) << done.error();
  EXPECT_TRUE(done->sent.empty());
  EXPECT_EQ(done->dropped, std::vector<std::string>{"live"});
}

TEST_F(SnapshotTest, MeetingsAreTakenInOwedOrderUntilALimitAndTheRestStayAsTheyWere) {
  // Meetings are read ahead of the one being added: what lies past a limit
  // must end exactly as if it had never been looked at.
  std::vector<std::string> order;
  for (int i = 0; i < 9; ++i) {
    const std::string id = "m" + std::to_string(i);
    seed_meeting(id, 2, "t1", kNowS - 90000 + i);
    offered(id);
    order.push_back(id);
    if (i == 1 || i == 6) {
      const std::string live = "live" + std::to_string(i);
      exec(fmt::format("INSERT INTO meeting (id, startedAt, state) VALUES ('{}', {}, "
                       "'recording')",
                       live, kNowS - 100));
      offered(live);
      order.push_back(live);
    }
    if (i == 3) {
      seed_meeting("marked", 1, "t1", kNowS - 90000);
      offered("marked");
      mark("meeting", "marked");
      order.push_back("marked");
    }
  }
  struct Case {
    const char* name;
    std::uint64_t max_meetings;
    std::uint64_t byte_budget;
    std::vector<std::string> sent;
    std::vector<std::string> dropped;
  };
  const std::vector<std::string> all = {"m0", "m1", "m2", "m3", "m4", "m5", "m6", "m7", "m8"};
  const std::vector<Case> cases = {
      {"meeting limit", 3, 1 << 30, {"m0", "m1", "m2"}, {"live1"}},
      {"the limit just before a dropped one", 2, 1 << 30, {"m0", "m1"}, {}},
      {"byte budget", 100, 1, {"m0"}, {}},
      {"no limit reached", 100, 1 << 30, all, {"live1", "live6"}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    exec("DELETE FROM sync_outbox");
    {
      auto writer = pool().lock_writer();
      auto tx = writer->connection().begin();
      ASSERT_TRUE(tx);
      auto done =
          snapshot_meeting(writer->connection(),
                           {.max_rows = 100000,
                            .max_bytes = 1 << 30,
                            .max_meetings = test.max_meetings,
                            .byte_budget = test.byte_budget},
                           order, {.peer = vorma::sync::testing::desktop_c().id, .now_ms = kNowMs});
      ASSERT_TRUE(done) << done.error();
      EXPECT_EQ(done->sent, test.sent);
      EXPECT_EQ(done->dropped, test.dropped);
      ASSERT_TRUE(database::commit_transaction(*tx));
    }
    const auto queued = outbox();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].meetings, nlohmann::json(test.sent).dump());
    std::size_t lines = 0;
    for (const auto& row : queued[0].changeset.rows)
      if (row.tbl == "segment") ++lines;
    EXPECT_EQ(lines, 2 * test.sent.size());
  }
}

TEST_F(SnapshotTest, OnePassTakesAtMostTheMeetingLimit) {
  for (int i = 0; i < 3; ++i) {
    const std::string id = "m" + std::to_string(i);
    seed_meeting(id, 0, "", kNowS - 90000 + i);
    offered(id);
    owe(id);
  }
  engine_.limits.snapshot_max_meetings = 2;
  engine_.limits.passes_per_tick = 1;
  ASSERT_EQ(serve(), "");
  auto sent = outbox();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].meetings, "[\"m2\",\"m1\"]");
  EXPECT_EQ(owed(), "m0");
  engine_.limits.passes_per_tick = 32;
  ASSERT_EQ(serve(), "");
  EXPECT_EQ(owed(), "");
}

TEST_F(SnapshotTest, AFullOutboxHoldsSnapshotsBack) {
  seed_meeting("m1", 0, "");
  offered("m1");
  owe("m1");
  // The queued payloads come to 16 MiB and one byte.
  exec("INSERT INTO sync_outbox (kind, payload, recipients, state, created_at) "
       "VALUES (1, zeroblob(16777217), '[]', 'queued', 1)");
  ASSERT_EQ(serve(), "");
  EXPECT_EQ(rows("SELECT count(*) FROM sync_outbox"), "1");
  EXPECT_EQ(owed(), "m1");

  exec("UPDATE sync_outbox SET payload = zeroblob(16777216)");
  ASSERT_EQ(serve(), "");
  EXPECT_EQ(rows("SELECT count(*) FROM sync_outbox"), "2");
  EXPECT_EQ(owed(), "");
}

TEST_F(SnapshotTest, APeerThatIsNoMemberLosesWhatItWasOwed) {
  seed_meeting("m1", 0, "");
  offered("m1");
  const std::string stranger(32, 'e');
  owe("m1", stranger);
  owe_dictation("d1", stranger);
  owe("m1", "NOT-A-DEVICE");
  ASSERT_EQ(serve(), "");
  EXPECT_TRUE(outbox().empty());
  EXPECT_EQ(owed(), "");
}

TEST_F(SnapshotTest, DictationsGoOnceNoMeetingIsOwed) {
  exec(fmt::format("INSERT INTO dictation (id, text, createdAt, durationMs, wordCount) VALUES "
                   "('d1', 'older', {0} - 900, 10, 1), ('d2', 'newer', {0} - 800, 10, 1), "
                   "('d3', 'marked', {0} - 700, 10, 1), ('d4', 'never offered', {0} - 600, 10, 1)",
                   kNowS));
  exec("INSERT INTO sync_dictation_sent (dictationId, origin, at) VALUES ('d1', '" + a_hex() +
       "', 1), ('d2', '" + c_hex() + "', 1), ('d3', '" + a_hex() + "', 1)");
  mark("dictation", "d3");
  for (auto id : {"d1", "d2", "d3", "d4", "gone"})
    owe_dictation(id);
  ASSERT_EQ(serve(), "");
  auto sent = outbox();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].kind, 2);
  EXPECT_EQ(row_names(sent[0].changeset.rows), "dictation/d2 dictation/d1");
  EXPECT_EQ(sent[0].changeset.schema, 4u);
  EXPECT_EQ(sent[0].dictations, "[\"d2\",\"d1\"]");
  EXPECT_EQ(sent[0].meetings, "[]");
  EXPECT_EQ(sent[0].changeset.dictation_origins,
            (std::map<std::string, std::string>{{"d1", a_hex()}, {"d2", c_hex()}}));
  EXPECT_EQ(owed(), "d:d3");
}

TEST_F(SnapshotTest, NoOwedDictationsNeedNoTransaction) {
  auto writer = pool().lock_writer();
  auto done = snapshot_dictation(engine_, writer->connection(),
                                 {.peer = vorma::sync::testing::desktop_c().id, .now_ms = kNowMs});
  ASSERT_TRUE(done) << done.error();
  EXPECT_FALSE(*done);
  EXPECT_EQ(snapshot_meeting(writer->connection(), {}, {}, {}).error(),
            "sync: a snapshot needs an open transaction");
}

TEST_F(SnapshotTest, AnOversizeRowIsListedAndTheRestOfTheMeetingStillGoes) {
  seed_meeting("m1", 2, "");
  exec("UPDATE segment SET text = printf('%.*c', 8388607, 'x') WHERE id = 'm1-s1'");
  offered("m1");
  owe("m1");
  ASSERT_EQ(serve(), "");
  auto sent = outbox();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(row_names(sent[0].changeset.rows).find("m1-s1"), std::string::npos);
  EXPECT_NE(row_names(sent[0].changeset.rows).find("segment/m1-s0"), std::string::npos);
  EXPECT_EQ(rows("SELECT v FROM sync_state WHERE k = 'problem:oversize'"),
            R"([{"kind":"meeting","id":"m1","tbl":"segment","pk":"m1-s1","col":"text"}])");
  EXPECT_EQ(owed(), "");
}

RowChange change(std::string tbl, std::string pk) {
  RowChange row;
  row.tbl = std::move(tbl);
  row.pk = std::move(pk);
  row.fields.emplace("id", vorma::sync::FieldValue{row.pk, kZeroClock});
  return row;
}

TEST(SnapshotBatchTest, ItemsFillMessagesWithinTheirLimits) {
  SnapshotBatch batch(3, 1 << 20);
  const auto tag = change("tag", "t1");
  // Too many rows for the limit, but alone in an empty message: taken.
  auto first = add_snapshot_item(
      batch, "m1", {tag},
      {change("meeting", "m1"), change("segment", "s1"), change("segment", "s2")});
  EXPECT_FALSE(first.finished);
  EXPECT_EQ(batch.row_count, 4u);
  std::uint64_t expected = 0;
  for (const auto& row : batch.rows)
    expected += row_json_size(row) + 1;
  EXPECT_EQ(first.bytes, expected);
  EXPECT_EQ(batch.byte_estimate, kSnapshotBaseBytes + expected);

  auto second = add_snapshot_item(batch, "m2", {tag}, {change("meeting", "m2")});
  ASSERT_TRUE(second.finished);
  EXPECT_EQ(second.finished->items, std::vector<std::string>{"m1"});
  EXPECT_EQ(row_names(second.finished->rows), "tag/t1 meeting/m1 segment/s1 segment/s2");
  // The new message holds the tag again.
  EXPECT_EQ(row_names(batch.rows), "tag/t1 meeting/m2");
  EXPECT_EQ(batch.row_count, 2u);
  EXPECT_EQ(batch.items, std::vector<std::string>{"m2"});

  // A shared tag counts and travels once.
  auto third = add_snapshot_item(batch, "m3", {tag}, {});
  EXPECT_FALSE(third.finished);
  EXPECT_EQ(third.bytes, 0u);
  EXPECT_EQ(row_names(batch.rows), "tag/t1 meeting/m2");
  EXPECT_EQ(batch.items, (std::vector<std::string>{"m2", "m3"}));
}

} // namespace
} // namespace vorma::app::sync

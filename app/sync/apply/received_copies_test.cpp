#include "app/sync/apply/received_copies.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/sync/apply/field_merge.h"
#include "app/sync/apply/row_apply_context.h"
#include "app/sync/apply/testing/apply_fixture.h"
#include "vorma-sync-core/exchange/catalogue.h"

namespace vorma::app::sync {
namespace {

using namespace testing;

constexpr double kStart = 1767000000;

class ReceivedCopiesTest : public ApplyTest {
protected:
  void SetUp() override {
    ApplyTest::SetUp();
    exec(
        "INSERT INTO calendar_connection (id, providerKind, accountId, createdAt, updatedAt) VALUES"
        " ('conn-sched-a', 'google', 'a@example.com', 1, 1), ('conn-sched-b', 'google', "
        "'b@example.com', 1, 1)");
  }
  void scheduled(std::string_view id, double start) {
    exec(fmt::format("INSERT INTO meeting (id, startedAt, scheduledStartAt, state, calendarEventId,"
                     " calendarSource, calendarConnectionId, calendarId) VALUES"
                     " ('{0}', {1}, {1}, 'scheduled', 'E', 'google', 'conn-{0}', 'cal-{0}');"
                     "INSERT INTO note (id, meetingId, text, createdAt, updatedAt) VALUES"
                     " ('note-{0}', '{0}', 'agenda', 1, 1)",
                     id, start));
  }
  vorma::sync::RowChange received(double started_at, std::string_view source = "auto-detected") {
    return full_row("meeting", kMeeting1, at(1000),
                    {{"startedAt", started_at},
                     {"calendarEventId", "E"},
                     {"calendarSource", "google"},
                     {"source", std::string(source)}});
  }
  std::vector<std::string> gone(const vorma::sync::Changeset& changeset) {
    auto outcome = apply(changeset);
    EXPECT_EQ(outcome_text(outcome), "applied");
    auto* done = std::get_if<ChangesetApplied>(&outcome);
    return done ? done->gone : std::vector<std::string>{};
  }
};

TEST_F(ReceivedCopiesTest, AReceivedMeetingAdoptsTheNearestScheduledRowOfItsEvent) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, double>> scheduled;
    std::optional<std::string> adopted;
  };
  const std::vector<Case> cases = {
      {"11 hours before", {{"sched-a", kStart}}, "sched-a"},
      {"13 hours before", {{"sched-a", kStart - 2 * 3600}}, std::nullopt},
      {"the closer of two",
       {{"sched-a", kStart - 3600}, {"sched-b", kStart + 4 * 3600}},
       "sched-b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM meeting; DELETE FROM sync_sent; DELETE FROM sync_row");
    for (const auto& [id, start] : c.scheduled)
      scheduled(id, start);
    const auto replaced = gone(changeset_of({received(kStart + 11 * 3600)}));
    if (!c.adopted) {
      EXPECT_TRUE(replaced.empty());
      EXPECT_EQ(rows("SELECT calendarConnectionId FROM meeting WHERE state = 'ended'"), "NULL");
      continue;
    }
    EXPECT_EQ(replaced, std::vector<std::string>{*c.adopted});
    EXPECT_EQ(rows("SELECT count(*) FROM meeting WHERE id = '" + *c.adopted + "'"), "0");
    EXPECT_EQ(rows("SELECT calendarConnectionId, calendarId FROM meeting WHERE state = 'ended'"),
              "conn-" + *c.adopted + "|cal-" + *c.adopted);
    EXPECT_EQ(rows("SELECT meetingId FROM note WHERE id = 'note-" + *c.adopted + "'"),
              std::string(kMeeting1));
  }
}

// The parent check remembers the meetings it found; a received copy that
// takes over a scheduled row removes one, so a later row of that meeting must
// be checked afresh: it waits for its parent, and the transaction commits.
// (A message carrying these rows is held while the scheduled row is here, so
// the merge is driven row by row, as the replay of parked rows can meet it.)
TEST_F(ReceivedCopiesTest, ARowOfAScheduledMeetingTakenOverMeanwhileWaitsForItsParent) {
  const std::string sched(kMeeting2);
  exec("INSERT INTO calendar_connection (id, providerKind, accountId, createdAt, updatedAt) VALUES"
       " ('conn-" +
       sched + "', 'google', 'c@example.com', 1, 1)");
  scheduled(sched, kStart);
  auto writer = pool().lock_writer();
  auto tx = writer->connection().begin();
  ASSERT_TRUE(tx);
  auto& conn = tx->connection();
  ASSERT_TRUE(conn.execute("PRAGMA defer_foreign_keys = ON"));
  const std::map<std::string, std::string> no_dictations;
  RowApplyContext context{.gone = {},
                          .conn = conn,
                          .dictation_origins = no_dictations,
                          .now_ms = kApplyNowMs,
                          .sender = device(0xaa)};
  auto merge = [&](vorma::sync::RowChange row) {
    auto waits = apply_row_change(context, *vorma::sync::find_sync_table(row.tbl), row);
    EXPECT_TRUE(waits) << waits.error();
    return waits.value_or(false);
  };
  auto note = [&](std::string_view id) {
    return full_row("note", id, at(1000), {{"meetingId", sched}, {"text", "kept"}});
  };
  EXPECT_FALSE(merge(note("note-before")));
  EXPECT_FALSE(merge(received(kStart)));
  EXPECT_EQ(context.gone, std::vector<std::string>{sched});
  EXPECT_TRUE(merge(note("note-after"))) << "the row named a meeting that went";
  auto committed = database::commit_transaction(*tx);
  EXPECT_TRUE(committed) << committed.error().message;
}

TEST_F(ReceivedCopiesTest, TheDeviceOwnerJoinsEveryCopyButAnImportedOne) {
  struct Case {
    std::string source;
    std::string participants;
  };
  for (const Case& c : {Case{"auto-detected", "1|mic"}, Case{"imported", ""}}) {
    SCOPED_TRACE(c.source);
    exec("DELETE FROM meeting; DELETE FROM sync_sent; DELETE FROM sync_row");
    gone(changeset_of({received(kStart, c.source)}));
    EXPECT_EQ(rows("SELECT s.isUser, p.channel FROM meeting_participant p JOIN speaker s ON s.id = "
                   "p.speakerId"),
              c.participants);
    EXPECT_EQ(rows("SELECT attributionDue, attributionGen FROM meeting_copied"), "1|0");
  }
}

TEST_F(ReceivedCopiesTest, LinesOfACopyAreMarkedAndOwedAttribution) {
  exec("INSERT INTO meeting (id, startedAt, state) VALUES ('" + std::string(kMeeting2) +
       "', 1, 'ended')");
  gone(changeset_of({received(kStart)}));
  exec("UPDATE meeting_copied SET attributionDue = 0");
  gone(
      changeset_of({full_row("segment", "s1", at(1000), {{"meetingId", std::string(kMeeting1)}}),
                    full_row("segment", "s2", at(1000), {{"meetingId", std::string(kMeeting2)}})}));
  EXPECT_EQ(rows("SELECT id, copied FROM segment ORDER BY id"), "s1|1;s2|0");
  EXPECT_EQ(rows("SELECT attributionDue, attributionGen FROM meeting_copied"), "1|1");
}

TEST_F(ReceivedCopiesTest, OriginsAreRecordedOnceAndOnlyForMeetingsHere) {
  gone(changeset_of({received(kStart)}));
  EXPECT_EQ(rows(fmt::format("SELECT origin, at * 1000 = {} FROM sync_sent", kApplyNowMs)),
            device_hex(0xaa) + "|1");
  exec("DELETE FROM meeting");
  auto writer = pool().lock_writer();
  auto& conn = writer->connection();
  ASSERT_TRUE(record_received_meetings(
      conn,
      {{std::string(kMeeting1), device_hex(0xbb)}, {std::string(kMeeting2), device_hex(0xbb)}},
      kApplyNowMs + 1000));
  EXPECT_EQ(database::testing::rows_text(conn, "SELECT meetingId, origin FROM sync_sent"),
            std::string(kMeeting1) + "|" + device_hex(0xaa));
}

TEST_F(ReceivedCopiesTest, AReceivedDictationGetsOneOriginRecord) {
  gone(changeset_of({full_row("dictation", "d1", at(1000))}));
  gone(changeset_of({full_row("dictation", "d1", at(2000), {{"text", "edited"}})}));
  EXPECT_EQ(rows("SELECT dictationId, origin FROM sync_dictation_sent"), "d1|" + device_hex(0xaa));
  EXPECT_EQ(rows("SELECT text FROM dictation"), "edited");
  // Deleted here, it never returns.
  exec("DELETE FROM dictation");
  gone(changeset_of({full_row("dictation", "d1", at(3000))}));
  EXPECT_EQ(rows("SELECT count(*) FROM dictation"), "0");
}

} // namespace
} // namespace vorma::app::sync

/*
 * Runs received change sets through the apply path against a test database, then reads the tables
 * back to check which values won, which rows waited and which were left out. Most checks compare
 * three places: the row itself, its entry in sync_row with clocks and digests, and the parked rows
 * in sync_pending_row. Steps within a test build on the rows and clocks left by the steps before
 * them, so their order matters. Local edits and deletions are made with plain SQL between two
 * change sets. The last test calls the clock rules directly, without tables.
 */
#include "app/sync/apply/field_merge.h"

#include <gtest/gtest.h>

#include "app/sync/apply/testing/apply_fixture.h"
#include "app/sync/store/sync_rows.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::sync {
namespace {

using namespace testing;
using vorma::sync::RowChange;

class FieldMergeTest : public ApplyTest {
protected:
  // Gives a row its stored clocks without applying a change set, with no digests. The assertion
  // returns only from this helper, so the calling test runs on after a failed write.
  void record_clocks(std::string_view tbl, std::string_view pk,
                     std::map<std::string, std::string> clocks) {
    auto writer = pool().lock_writer();
    ASSERT_TRUE(
        write_sync_row(writer->connection(), tbl, pk, {.hashes = {}, .clocks = std::move(clocks)}));
  }
  // A failed read marks the test as failed and then gives none, the same result as a row without
  // an entry. Callers therefore check the result before reading clocks from it.
  std::optional<SyncRowState> state(std::string_view tbl, std::string_view pk) {
    auto writer = pool().lock_writer();
    auto read = read_sync_row(writer->connection(), tbl, pk);
    EXPECT_TRUE(read) << read.error();
    return read ? *read : std::nullopt;
  }
  std::string m1() const { return std::string(kMeeting1); }
  RowChange meeting(const std::string& clock = at(1000)) {
    return full_row("meeting", kMeeting1, clock);
  }
  // The line always names the first meeting, so it is parked unless that meeting is already here
  // or comes in the same change set.
  RowChange line(std::string_view id, const std::string& clock = at(1000)) {
    return full_row("segment", id, clock, {{"meetingId", m1()}});
  }
};

TEST_F(FieldMergeTest, TheNewerClockWinsPerField) {
  struct Case {
    std::string name;
    std::optional<std::string> stored; // none: the row has no sync_row entry
    std::string incoming;
    int hue_after;
  };
  // Clocks compare by wall time first, then counter, then node: at(1001, 0) beats at(1000, 5)
  // despite its lower counter, and the node decides only when both others are equal. A full tie
  // keeps the local value, so receiving the same change twice alters nothing.
  const std::vector<Case> cases = {
      {"newer wall wins", at(1000, 5), at(1001, 0), 200},
      {"newer counter wins", at(1000, 5), at(1000, 6), 200},
      {"older loses", at(1000, 5), at(999, 9), 100},
      {"equal clock keeps local", at(1000, 5), at(1000, 5), 100},
      {"equal wall and counter, greater node wins", at(1000, 5, 0x10), at(1000, 5, 0x11), 200},
      {"equal wall and counter, smaller node loses", at(1000, 5, 0x11), at(1000, 5, 0x10), 100},
      {"unparseable stored clock loses", std::string("yesterday"), at(1, 0), 200},
      {"a row without sync_row takes every field", std::nullopt, at(1, 0), 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both tables must be emptied for each case. The unparseable case leaves hue with the clock
    // at(1, 0), and the last case sends that same clock: with the old entry still there it would
    // tie and lose instead of winning.
    exec("DELETE FROM tag; DELETE FROM sync_row;"
         "INSERT INTO tag (id, name, hue, createdAt) VALUES ('t1', 'Work', 100, 1)");
    if (c.stored) record_clocks("tag", "t1", {{"hue", *c.stored}, {"name", at(1)}});
    // A change whose only field loses still counts as applied; losing to a newer clock is a normal
    // outcome, not an error.
    EXPECT_EQ(applied(changeset_of({some_fields("tag", "t1", c.incoming, {{"hue", 200}})})),
              "applied");
    EXPECT_EQ(rows("SELECT name, hue FROM tag"), "Work|" + std::to_string(c.hue_after));
    const auto after = state("tag", "t1");
    ASSERT_TRUE(after);
    // The stored clock moves only together with the value. The case without a stored clock expects
    // 200, so the empty optional is never read here.
    EXPECT_EQ(after->clocks.at("hue"), c.hue_after == 200 ? c.incoming : *c.stored);
  }
}

TEST_F(FieldMergeTest, ALosingFieldKeepsItsOldDigest) {
  ASSERT_EQ(applied(changeset_of({full_row("tag", "t1", at(1000))})), "applied");
  const auto first = state("tag", "t1");
  ASSERT_TRUE(first);
  // Digests are held by position, one per tag column; the checks below use index 1 for name and
  // index 2 for hue.
  ASSERT_EQ(first->hashes.size(), 4u);
  // A local rename not yet sent, then a peer's newer hue and older name.
  exec("UPDATE tag SET name = 'Local' WHERE id = 't1'");
  auto row = some_fields("tag", "t1", at(2000), {{"hue", 50}});
  // One row can carry a different clock per field: hue at 2000 beats the recorded 1000, while this
  // name at 500 loses to it.
  row.fields["name"] = {.v = "Peer", .hlc = at(500)};
  ASSERT_EQ(applied(changeset_of({row})), "applied");
  EXPECT_EQ(rows("SELECT name, hue FROM tag"), "Local|50");
  const auto second = state("tag", "t1");
  // Recording a digest of "Local" here would make the unsent rename look as if it had already gone
  // out.
  EXPECT_EQ(second->hashes[1], first->hashes[1]); // name: still the digest last sent
  EXPECT_EQ(second->hashes[2], field_digest(50));
}

TEST_F(FieldMergeTest, AParkedLineIsWrittenOnceItsMeetingArrives) {
  // Parking a row is not a failure: the change set is reported as applied although no segment was
  // written.
  ASSERT_EQ(applied(changeset_of({line("s1")})), "applied");
  EXPECT_EQ(rows("SELECT count(*) FROM segment"), "0");
  EXPECT_EQ(rows("SELECT tbl, pk FROM sync_pending_row"), "segment|s1");
  const auto parked = rows("SELECT id, parked_at FROM sync_pending_row");
  // Replays without the meeting keep the row as it was.
  ASSERT_EQ(applied(changeset_of({full_row("tag", "t1", at(1000))}), kApplyNowMs + 5000),
            "applied");
  // The change set between the two reads was applied with a clock 5000 ms later, so an entry
  // parked afresh would stand out by its id or its time.
  EXPECT_EQ(rows("SELECT id, parked_at FROM sync_pending_row"), parked);

  // Only the meeting is sent this time. The line comes from the parked entry, which is replayed in
  // the same run and then removed.
  ASSERT_EQ(applied(changeset_of({meeting()})), "applied");
  EXPECT_EQ(rows("SELECT id, meetingId, copied FROM segment"), "s1|" + m1() + "|1");
  EXPECT_EQ(rows("SELECT count(*) FROM sync_pending_row"), "0");
}

// A new line is looked up once for the whole change set; a second row of the
// same key in it must meet the first as stored, newer clock winning, and a
// line next to it keeps every value it was sent with.
TEST_F(FieldMergeTest, ANewLineSentTwiceInOneChangeSetMeetsItsFirstRow) {
  auto first = full_row("segment", "s1", at(1000), {{"meetingId", m1()}, {"text", "first"}});
  auto second = full_row("segment", "s1", at(2000), {{"meetingId", m1()}, {"text", "second"}});
  // Comes before its twin in the change set but holds the higher clock, 2000 against 1000, so here
  // the first row must survive. For s1 it is the other way round, which shows that the clock
  // decides and not the position.
  auto older = full_row("segment", "s2", at(2000), {{"meetingId", m1()}, {"text", "kept"}});
  auto stale = full_row("segment", "s2", at(1000), {{"meetingId", m1()}, {"text", "stale"}});
  ASSERT_EQ(applied(changeset_of({meeting(), first, older, second, stale})), "applied");
  EXPECT_EQ(rows("SELECT id, meetingId, text FROM segment ORDER BY id"),
            "s1|" + m1() + "|second;s2|" + m1() + "|kept");
  ASSERT_TRUE(state("segment", "s1"));
  EXPECT_EQ(state("segment", "s1")->clocks.at("text"), at(2000));
  EXPECT_EQ(state("segment", "s2")->clocks.at("text"), at(2000));
  EXPECT_EQ(rows("SELECT count(*) FROM sync_pending_row"), "0");
}

TEST_F(FieldMergeTest, AnUpdateWaitsOnlyForAWinningReferenceThatIsMissing) {
  ASSERT_EQ(applied(changeset_of({meeting(), line("s1")})), "applied");
  // The change names an absent meeting under a clock that loses: only the text is written.
  auto edit = some_fields("segment", "s1", at(2000), {{"text", "edited"}});
  // The line's meetingId was recorded at 1000, so 500 loses. Parents are looked for only among
  // winning fields; otherwise this stale reference would hold back the text edit as well.
  edit.fields["meetingId"] = {.v = std::string(kMeeting2), .hlc = at(500)};
  ASSERT_EQ(applied(changeset_of({edit})), "applied");
  EXPECT_EQ(rows("SELECT meetingId = '" + m1() + "', text FROM segment"), "1|edited");
  EXPECT_EQ(rows("SELECT count(*) FROM sync_pending_row"), "0");
  // A winning meetingId naming an absent meeting parks the change.
  ASSERT_EQ(applied(changeset_of(
                {some_fields("segment", "s1", at(3000), {{"meetingId", std::string(kMeeting2)}})})),
            "applied");
  // A parked change leaves the existing line as it was, still under its old meeting.
  EXPECT_EQ(rows("SELECT meetingId FROM segment"), m1());
  EXPECT_EQ(rows("SELECT tbl, pk FROM sync_pending_row"), "segment|s1");
}

TEST_F(FieldMergeTest, DeletionsHereFollowTheirRules) {
  ASSERT_EQ(
      applied(changeset_of({meeting(), line("s1"), line("s2"), full_row("tag", "t1", at(1000))})),
      "applied");
  exec("DELETE FROM segment WHERE id = 's1'; DELETE FROM tag WHERE id = 't1'");

  // Newer clocks everywhere: the deleted line stays deleted, the tag returns.
  ASSERT_EQ(applied(changeset_of(
                {meeting(at(5000)), line("s1", at(5000)), full_row("tag", "t1", at(900))})),
            "applied");
  // The tag came back with a clock of 900, older than the 1000 it first arrived with, so its
  // return does not depend on a newer clock. The line stayed away even at 5000.
  EXPECT_EQ(rows("SELECT id FROM segment ORDER BY id"), "s2");
  EXPECT_EQ(rows("SELECT id FROM tag"), "t1");

  // A meeting deleted here never returns, with none of its rows.
  exec("DELETE FROM meeting");
  ASSERT_EQ(applied(changeset_of({meeting(at(9000)), line("s3", at(9000)),
                                  full_row("summary", "sum", at(9000), {{"meetingId", m1()}})})),
            "applied");
  // The new line and the summary are dropped, not parked: they would otherwise wait for a meeting
  // that never comes back. The zero segments also cover s2, which went with its meeting.
  EXPECT_EQ(rows("SELECT (SELECT count(*) FROM meeting), (SELECT count(*) FROM segment),"
                 " (SELECT count(*) FROM summary), (SELECT count(*) FROM sync_pending_row)"),
            "0|0|0|0");
  EXPECT_EQ(rows("SELECT count(*) FROM sync_sent"), "1");
}

TEST_F(FieldMergeTest, ARemovedLinkReturnsOnlyWhenAddedAgainLater) {
  const std::string key = m1() + "|t1";
  auto link = full_row("meeting_tag", key, at(1000));
  // Sets one field later than the rest, so that the latest field clock, 1200, differs from the
  // row's general 1000 and can be recognised as the recorded presence.
  link.fields["addedAt"].hlc = at(1200);
  ASSERT_EQ(applied(changeset_of({meeting(), full_row("tag", "t1", at(1000)), link})), "applied");
  // Without a presence clock a new link is present from its latest field clock.
  EXPECT_EQ(state("meeting_tag", key)->clocks.at("$present"), at(1200));
  exec("DELETE FROM meeting_tag");

  struct Case {
    std::string name;
    std::optional<std::string> present;
    bool back;
  };
  // The order of the cases matters because nothing is reset between them: the first three must
  // leave the link deleted, and the last one brings it back.
  const std::vector<Case> cases = {
      {"no presence", std::nullopt, false},
      {"older presence", at(1100), false},
      {"equal presence", at(1200), false},
      {"newer presence", at(1300), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The field clocks at 2000 beat everything recorded, yet do not bring the link back by
    // themselves; only a presence later than 1200 does.
    auto again = full_row("meeting_tag", key, at(2000));
    again.present = c.present;
    ASSERT_EQ(applied(changeset_of({again})), "applied");
    EXPECT_EQ(rows("SELECT count(*) FROM meeting_tag"), c.back ? "1" : "0");
  }
  // The presence sent with the link, 1300, is recorded, not its later field clocks at 2000.
  EXPECT_EQ(state("meeting_tag", key)->clocks.at("$present"), at(1300));
}

TEST_F(FieldMergeTest, ATagOfANameTakenHereBecomesItsAlias) {
  exec("INSERT INTO tag (id, name, hue, createdAt) VALUES ('local', 'Work', 5, 1)");
  ASSERT_EQ(
      applied(changeset_of({meeting(), full_row("tag", "remote", at(1000), {{"name", "WORK"}})})),
      "applied");
  // Names match without regard to case, so "WORK" meets "Work". The local tag keeps its own
  // spelling and hue, and the received id is only remembered as an alias.
  EXPECT_EQ(rows("SELECT id, name, hue FROM tag"), "local|Work|5");
  EXPECT_EQ(rows("SELECT kind, remote_id, local_id FROM sync_alias"), "tag|remote|local");

  // The peer's link names its own tag id and lands on the local tag.
  ASSERT_EQ(applied(changeset_of({full_row("meeting_tag", m1() + "|remote", at(1000)),
                                  full_row("tag", "remote", at(3000), {{"hue", 99}})})),
            "applied");
  EXPECT_EQ(rows("SELECT meetingId, tagId FROM meeting_tag"), m1() + "|local");
  // Hue 99 was sent for the aliased id and did not reach the local tag, although the link sent
  // beside it did land there.
  EXPECT_EQ(rows("SELECT id, hue FROM tag"), "local|5");

  // An existing tag renamed by a peer to a name taken here keeps its name, takes the rest.
  exec("INSERT INTO tag (id, name, hue, createdAt) VALUES ('other', 'Home', 7, 1)");
  ASSERT_EQ(applied(changeset_of(
                {some_fields("tag", "other", at(4000), {{"name", "work"}, {"hue", 8}})})),
            "applied");
  // Only the clashing name is left out; the hue in the same row is still written.
  EXPECT_EQ(rows("SELECT name, hue FROM tag WHERE id = 'other'"), "Home|8");
}

TEST_F(FieldMergeTest, AnIncompleteNewRowIsCountedNotWritten) {
  vorma::testing::LogCapture logs;
  ASSERT_EQ(applied(changeset_of({meeting()})), "applied");
  auto partial = line("s1");
  partial.fields.erase("text");
  ASSERT_EQ(applied(changeset_of({partial})), "applied");
  EXPECT_EQ(rows("SELECT count(*) FROM segment"), "0");
  // The skipped row leaves a trace in a stored counter as well as in the log, since the change set
  // itself is reported as applied.
  EXPECT_EQ(rows("SELECT v FROM sync_state WHERE k = 'problem:partial'"), "1");
  EXPECT_TRUE(logs.contains("sync: apply_partial_new_row tbl=segment"));
  // The optional columns may stay out of a new meeting.
  EXPECT_EQ(rows("SELECT recordedOn, sourceLocks FROM meeting"), "NULL|NULL");
}

TEST_F(FieldMergeTest, ANullForAColumnStoredNotNullIsRefusedAndTheRestApplies) {
  struct Case {
    std::string name;
    // Each inner pair starts with a string, so the JSON library reads the braces as an object, and
    // items() can walk it by column name.
    nlohmann::json fields;
    std::string after; // name|hue|createdAt
    std::vector<std::string> refused;
  };
  const std::vector<Case> cases = {
      {"a null name beside a hue",
       {{"name", nullptr}, {"hue", 200}},
       "Work|200|1.0",
       {"sync: refused a bad tag.name"}},
      {"a null time beside a name",
       {{"createdAt", nullptr}, {"name", "Home"}},
       "Home|100|1.0",
       {"sync: refused a bad tag.createdAt"}},
      {"only nulls",
       {{"createdAt", nullptr}, {"name", nullptr}},
       "Work|100|1.0",
       {"sync: refused a bad tag.createdAt", "sync: refused a bad tag.name"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM tag; DELETE FROM sync_row;"
         "INSERT INTO tag (id, name, hue, createdAt) VALUES ('t1', 'Work', 100, 1)");
    // With every stored clock at 1, the incoming 2000 wins for each field. A null is thus refused
    // for being null and not for being old.
    record_clocks("tag", "t1", {{"name", at(1)}, {"hue", at(1)}, {"createdAt", at(1)}});
    vorma::testing::LogCapture logs;
    std::map<std::string, nlohmann::json> fields;
    for (const auto& [column, value] : c.fields.items())
      fields[column] = value;
    EXPECT_EQ(applied(changeset_of({some_fields("tag", "t1", at(2000), fields)})), "applied");
    EXPECT_EQ(rows("SELECT name, hue, createdAt FROM tag"), c.after);
    for (const auto& text : c.refused)
      EXPECT_TRUE(logs.contains(text)) << text;
    // A refused field leaves its clock, so a later value can still win.
    const auto after = state("tag", "t1");
    ASSERT_TRUE(after);
    for (const auto& [column, value] : c.fields.items())
      EXPECT_EQ(after->clocks.at(column), value.is_null() ? at(1) : at(2000)) << column;
  }
  // Refused nulls are logged but not counted as problems, unlike an incomplete new row. The table
  // is not cleared in the loop, so this covers all three cases.
  EXPECT_EQ(rows("SELECT count(*) FROM sync_state WHERE k LIKE 'problem:%'"), "0");
}

TEST_F(FieldMergeTest, ANewLockHintMakesACopysAttributionDueAgain) {
  ASSERT_EQ(applied(changeset_of({meeting()})), "applied");
  // Clears the mark by hand, so that a 1 seen later must come from one of the changes below.
  exec("UPDATE meeting_copied SET attributionDue = 0");
  ASSERT_EQ(
      applied(changeset_of({some_fields("meeting", kMeeting1, at(2000), {{"title", "Renamed"}})})),
      "applied");
  EXPECT_EQ(rows("SELECT attributionDue, attributionGen FROM meeting_copied"), "0|0");
  ASSERT_EQ(
      applied(changeset_of({some_fields("meeting", kMeeting1, at(3000), {{"sourceLocks", 2}})})),
      "applied");
  // The new sourceLocks value sets the mark and raises the generation from 0 to 1; the title
  // change before it left both alone.
  EXPECT_EQ(rows("SELECT attributionDue, attributionGen FROM meeting_copied"), "1|1");
}

TEST(FieldMergeRules, ClockHelpers) {
  const auto parse = [](const std::string& text) { return *vorma::sync::parse_hlc(text); };
  // The greatest clock sits in the middle, so taking the first or last field instead of the
  // maximum would be noticed.
  const std::vector<IncomingField> fields = {
      {"a", 1, parse(at(5))}, {"b", 2, parse(at(9))}, {"c", 3, parse(at(7))}};
  EXPECT_EQ(latest_clock(fields), parse(at(9)));
  EXPECT_EQ(latest_clock({}), std::nullopt);
  // Field a ties at 5 and loses, b wins with 9 over 8, and c wins because "x" is not a readable
  // clock. The winners keep their input order.
  const auto winners = winning_fields(fields, {{"a", at(5)}, {"b", at(8)}, {"c", "x"}});
  ASSERT_EQ(winners.size(), 2u);
  EXPECT_EQ(winners[0].column, "b");
  EXPECT_EQ(winners[1].column, "c");

  auto capped = read_incoming_clock(1000, at(700000, 3));
  ASSERT_TRUE(capped);
  // Ten minutes are 600000 ms, so with now at 1000 the limit is 601000. The received 700000 lies
  // beyond it and is held to the limit instead of being refused; only unreadable text is an error.
  EXPECT_EQ(capped->wall_ms, 601000u);
  EXPECT_EQ(read_incoming_clock(1000, "nope").error(), "sync: refused a bad clock");
}

} // namespace
} // namespace vorma::app::sync

/*
 * Drives gather_changes against a test library and checks what reaches the outbox. The usual
 * course is to seed items, gather, change them with SQL, mark them again where needed and gather
 * once more, comparing messages and sync tables after each round. The checks cover clocks, limits,
 * readiness, oversize items, renewed marks and failed batches. The gathers go through one helper,
 * at a fixed time unless a test passes a later one, so rising clocks have to come from their
 * counters.
 */
#include "app/sync/gather/gather_changes.h"

#include <gtest/gtest.h>

#include "app/sync/engine/oversize.h"
#include "app/sync/gather/testing/exchange_library.h"
#include "vorma-core/base64.h"
#include "vorma-sync-core/exchange/hlc.h"

namespace vorma::app::sync {
namespace {

using testing::field_names;
using testing::kNowMs;
using testing::kNowS;
using testing::row_names;
using vorma::sync::RowChange;

class GatherTest : public testing::ExchangeLibraryTest {
protected:
  // Returns the error text, or an empty string on success, so a failed expectation prints the
  // reason.
  std::string gather(std::uint64_t now_ms = kNowMs) {
    auto done = gather_changes(engine_, engine_.clock, now_ms);
    return done ? std::string() : done.error();
  }

  // Finds the first row with the key, whatever its table, and returns a reference into the given
  // rows, which must outlive it. That is why callers keep the outbox in a local first.
  static const RowChange& row_of(const std::vector<RowChange>& rows, std::string_view pk) {
    for (const auto& row : rows)
      if (row.pk == pk) return row;
    static const RowChange none;
    ADD_FAILURE() << "no row " << pk;
    return none;
  }

  static std::string all_meeting_fields() {
    return "contentKind,detectedApp,endedAt,humanNotes,humanTitle,id,source,sourceFilename,"
           "sourceSampleRate,sourceSizeBytes,startedAt,state,title,calendarEventId,"
           "calendarSource,recurringSeriesId";
  }
};

TEST_F(GatherTest, ANewEndedMeetingTravelsWholeWithOneFreshClockPerRow) {
  seed_meeting("m1", 2);
  ASSERT_EQ(gather(), "");

  auto sent = outbox();
  ASSERT_EQ(sent.size(), 1u);
  const auto& message = sent[0];
  EXPECT_EQ(message.kind, 1);
  EXPECT_EQ(message.recipients, "[\"" + c_hex() + "\"]");
  EXPECT_EQ(message.meetings, "[\"m1\"]");
  EXPECT_EQ(message.dictations, "[]");
  const auto& set = message.changeset;
  EXPECT_EQ(set.schema, 2u);
  // The tag is a row of the same batch, so the meeting needs no reference to it.
  EXPECT_TRUE(set.refs.empty());
  // The tag was marked with the meeting and travels first, as a row.
  EXPECT_EQ(row_names(set.rows),
            "tag/t1 meeting/m1 segment/m1-s0 segment/m1-s1 summary/m1-sum note/m1-n "
            "action_point/m1-ap action_point_meeting/m1-ap|m1 meeting_tag/m1|t1");
  EXPECT_EQ(set.origins, (std::map<std::string, std::string>{{"m1", a_hex()}}));

  // Optional columns that are NULL stay out; every other synced column travels.
  const RowChange& meeting = row_of(set.rows, "m1");
  EXPECT_EQ(field_names(meeting),
            "calendarEventId,calendarSource,contentKind,detectedApp,endedAt,humanNotes,"
            "humanTitle,id,recurringSeriesId,source,sourceFilename,sourceSampleRate,"
            "sourceSizeBytes,startedAt,state,title");
  EXPECT_EQ(meeting.fields.at("title").v, "Meeting m1");
  EXPECT_EQ(field_names(row_of(set.rows, "m1-n")),
            "createdAt,id,meetingId,segmentId,startTime,text,updatedAt");
  const RowChange& line = row_of(set.rows, "m1-s0");
  EXPECT_EQ(line.fields.size(), 14u);
  EXPECT_EQ(line.fields.at("embedding").v, vorma::base64_encode(testing::embedding_bytes(256)));
  EXPECT_EQ(line.fields.at("wordTimings").v, "[[0,0.5]]");

  // One fresh clock per row, rising from row to row, this device's node.
  std::string previous;
  for (const auto& row : set.rows) {
    // The first field's clock stands for the row; the loop then demands it of the remaining
    // fields.
    const std::string clock = row.fields.begin()->second.hlc;
    for (const auto& [name, field] : row.fields)
      EXPECT_EQ(field.hlc, clock) << row.pk << "." << name;
    auto parsed = vorma::sync::parse_hlc(clock);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->node, engine_.device_id);
    EXPECT_EQ(parsed->wall_ms, kNowMs);
    // Clocks are compared as text. The wall time is kNowMs in each, so the rise comes from the
    // counter.
    EXPECT_GT(clock, previous);
    previous = clock;
    const bool link = row.tbl == "meeting_tag" || row.tbl == "action_point_meeting";
    // Link rows also carry a presence clock, equal to their field clock; other rows have none.
    EXPECT_EQ(row.present, link ? std::optional(clock) : std::nullopt) << row.pk;
  }

  EXPECT_EQ(rows("SELECT count(*) FROM sync_dirty"), "0");
  EXPECT_EQ(rows("SELECT v FROM sync_state WHERE k = 'hlc'"),
            vorma::sync::format_hlc(engine_.clock));
  // One sync row per row sent: the tag, the meeting, two lines, summary, note, action point and
  // two links make 9.
  EXPECT_EQ(rows("SELECT count(*) FROM sync_row"), "9");
}

TEST_F(GatherTest, AnUnchangedRegatherSendsNothingAndClearsTheMark) {
  seed_meeting("m1", 2);
  ASSERT_EQ(gather(), "");
  const std::string state = rows("SELECT tbl, pk, hex(hashes), clocks FROM sync_row ORDER BY 1, 2");
  mark("meeting", "m1");
  mark("tag", "t1");
  // Gathered one second later, so a needless stamp would show up as a changed clock in sync_row.
  ASSERT_EQ(gather(kNowMs + 1000), "");
  EXPECT_EQ(outbox().size(), 1u);
  EXPECT_EQ(rows("SELECT count(*) FROM sync_dirty"), "0");
  EXPECT_EQ(rows("SELECT tbl, pk, hex(hashes), clocks FROM sync_row ORDER BY 1, 2"), state);
}

TEST_F(GatherTest, AnEditedLineTravelsAloneWithANewerClock) {
  seed_meeting("m1", 2);
  ASSERT_EQ(gather(), "");
  std::string newest;
  const auto first = outbox();
  for (const auto& row : first[0].changeset.rows)
    for (const auto& [name, field] : row.fields)
      newest = std::max(newest, field.hlc);

  exec("UPDATE segment SET text = 'corrected line' WHERE id = 'm1-s1'");
  mark("meeting", "m1");
  // The same millisecond as before: the counter moves the clock on.
  ASSERT_EQ(gather(kNowMs), "");
  auto sent = outbox();
  ASSERT_EQ(sent.size(), 2u);
  const auto& set = sent[1].changeset;
  ASSERT_EQ(row_names(set.rows), "segment/m1-s1");
  EXPECT_EQ(field_names(set.rows[0]), "text");
  EXPECT_EQ(set.rows[0].fields.at("text").v, "corrected line");
  EXPECT_GT(set.rows[0].fields.at("text").hlc, newest);
  EXPECT_TRUE(set.origins.empty()); // only meeting rows carry origins
  // The message names its meeting although the meeting row itself did not change.
  EXPECT_EQ(sent[1].meetings, "[\"m1\"]");
}

TEST_F(GatherTest, ARedactedLineTravelsBlankAndItsWordsReturnWhenUnredacted) {
  seed_meeting("m1", 1);
  // Redacted before the first gather, so the words have not travelled at all yet.
  exec("UPDATE segment SET redacted = 1");
  ASSERT_EQ(gather(), "");
  const auto first = outbox();
  const RowChange& line = row_of(first[0].changeset.rows, "m1-s0");
  EXPECT_EQ(line.fields.at("text").v, "");
  EXPECT_TRUE(line.fields.at("wordTimings").v.is_null());
  EXPECT_TRUE(line.fields.at("embedding").v.is_null());
  EXPECT_EQ(line.fields.at("redacted").v, 1);

  exec("UPDATE segment SET redacted = 0");
  mark("meeting", "m1");
  ASSERT_EQ(gather(), "");
  auto sent = outbox();
  ASSERT_EQ(sent.size(), 2u);
  ASSERT_EQ(row_names(sent[1].changeset.rows), "segment/m1-s0");
  // Only redacted was written, but the values to send changed from blank to real ones in three
  // more columns, so those travel too.
  EXPECT_EQ(field_names(sent[1].changeset.rows[0]), "embedding,redacted,text,wordTimings");
  EXPECT_EQ(sent[1].changeset.rows[0].fields.at("text").v, "line 0 of m1");
}

TEST_F(GatherTest, AnEmbeddingTravelsOnlyAsExactly256FiniteFloats) {
  seed_meeting("m1", 3, "");
  // One line gets 255 floats and the next 256 with a NaN; the untouched m1-s0 shows that a valid
  // embedding passes.
  exec("UPDATE segment SET embedding = " + testing::hex_blob(testing::embedding_bytes(255)) +
       " WHERE id = 'm1-s1'");
  exec("UPDATE segment SET embedding = " +
       testing::hex_blob(testing::embedding_bytes(256, std::numeric_limits<float>::quiet_NaN())) +
       " WHERE id = 'm1-s2'");
  ASSERT_EQ(gather(), "");
  const auto sent = outbox();
  const auto& rows = sent[0].changeset.rows;
  EXPECT_TRUE(row_of(rows, "m1-s0").fields.at("embedding").v.is_string());
  EXPECT_TRUE(row_of(rows, "m1-s1").fields.at("embedding").v.is_null());
  EXPECT_TRUE(row_of(rows, "m1-s2").fields.at("embedding").v.is_null());
}

TEST_F(GatherTest, OptionalColumnsTravelOnceTheyHoldAValueAndThenAlsoAsNull) {
  seed_meeting("m1", 0, "");
  ASSERT_EQ(gather(), "");
  const auto first = outbox();
  // NULL from the start: the column is left out instead of travelling as null.
  EXPECT_EQ(row_of(first[0].changeset.rows, "m1-sum").fields.count("cutOff"), 0u);

  exec("UPDATE summary SET cutOff = 1");
  mark("meeting", "m1");
  ASSERT_EQ(gather(), "");
  auto sent = outbox();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].changeset.schema, 5u);
  EXPECT_EQ(field_names(sent[1].changeset.rows.at(0)), "cutOff");

  exec("UPDATE summary SET cutOff = NULL");
  mark("meeting", "m1");
  ASSERT_EQ(gather(), "");
  sent = outbox();
  ASSERT_EQ(sent.size(), 3u);
  // The receiver has been told 1, so the null must travel this time or it would keep the old
  // value.
  EXPECT_TRUE(sent[2].changeset.rows.at(0).fields.at("cutOff").v.is_null());
}

TEST_F(GatherTest, RowAndByteLimitsSplitMessagesAndASentTagTravelsAsAReference) {
  seed_meeting("m1", 3);
  seed_meeting("m2", 3);
  seed_meeting("m3", 3, "t2");
  // Every meeting has 10 rows of its own: two meetings never share a message.
  engine_.limits.gather_max_rows = 15;
  // The first batch takes tags t1 and t2 and the 9 rows of m1: the meeting, 3 lines, summary,
  // note, action point and 2 links. That makes 11; m2 would add 9 more for 20, over 15, so it
  // opens the next message.
  ASSERT_EQ(gather(), "");
  auto sent = outbox();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(row_names(sent[0].changeset.rows).substr(0, 30), "tag/t1 tag/t2 meeting/m1 segme");
  EXPECT_EQ(sent[0].meetings, "[\"m1\"]");
  EXPECT_EQ(sent[1].meetings, "[\"m2\"]");
  EXPECT_EQ(sent[2].meetings, "[\"m3\"]");
  // m2's tag went out before: it travels as it is, with the clocks it has.
  ASSERT_EQ(row_names(sent[1].changeset.refs), "tag/t1");
  // Equal fields include equal clocks: a reference is not stamped anew.
  EXPECT_EQ(sent[1].changeset.refs[0].fields, row_of(sent[0].changeset.rows, "t1").fields);
  EXPECT_EQ(sent[1].changeset.refs[0].present, std::nullopt);
  ASSERT_EQ(row_names(sent[2].changeset.refs), "tag/t2");

  // One entity alone always goes, however large; the byte limit splits too.
  exec("DELETE FROM sync_outbox; DELETE FROM sync_row");
  // With sync_row emptied the meetings count as unsent and travel whole again.
  mark("meeting", "m1");
  mark("meeting", "m2");
  engine_.limits.gather_max_rows = 20000;
  // m1 alone is past 100 bytes but goes because the batch is empty; m2 then finds it full and gets
  // its own message.
  engine_.limits.gather_max_bytes = 100;
  ASSERT_EQ(gather(), "");
  sent = outbox();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].meetings, "[\"m1\"]");
  EXPECT_EQ(sent[1].meetings, "[\"m2\"]");
  EXPECT_EQ(rows("SELECT count(*) FROM sync_dirty"), "0");
}

TEST_F(GatherTest, TheBatchBudgetLeavesMarksForTheNextTick) {
  seed_meeting("m1", 1, "");
  seed_meeting("m2", 1, "");
  engine_.limits.gather_max_rows = 1;
  // One message per tick, and one row per message as the limit: m1 goes as the first entity of the
  // batch and m2 keeps its mark.
  engine_.limits.passes_per_tick = 1;
  ASSERT_EQ(gather(), "");
  EXPECT_EQ(outbox().size(), 1u);
  EXPECT_EQ(rows("SELECT kind, id FROM sync_dirty"), "meeting|m2");
  ASSERT_EQ(gather(), "");
  EXPECT_EQ(outbox().size(), 2u);
  EXPECT_EQ(rows("SELECT count(*) FROM sync_dirty"), "0");
}

TEST_F(GatherTest, AnOversizeFieldHoldsItsMeetingBackAndIsListedUntilItShrinks) {
  seed_meeting("m1", 2);
  seed_meeting("m2", 1, "");
  // A JSON text one byte over 8 MiB: the quotes count.
  exec("UPDATE segment SET text = printf('%.*c', 8388607, 'x') WHERE id = 'm1-s1'");
  ASSERT_EQ(gather(), "");

  auto sent = outbox();
  ASSERT_EQ(sent.size(), 1u);
  // The held meeting does not stop the batch: m2 after it still travels.
  EXPECT_EQ(sent[0].meetings, "[\"m2\"]");
  EXPECT_EQ(rows("SELECT kind, id FROM sync_dirty"), "meeting|m1");
  EXPECT_EQ(rows("SELECT v FROM sync_state WHERE k = 'problem:oversize'"),
            R"([{"kind":"meeting","id":"m1","tbl":"segment","pk":"m1-s1","col":"text"}])");
  // Nothing of the held meeting was recorded, and the clock went back.
  EXPECT_EQ(rows("SELECT count(*) FROM sync_row WHERE pk LIKE 'm1%'"), "0");

  // The largest text that fits: 8 MiB of JSON with its quotes.
  exec("UPDATE segment SET text = printf('%.*c', 8388606, 'x') WHERE id = 'm1-s1'");
  // No new mark is needed, as the held meeting kept its own. 8388606 characters and two quotes
  // make 8388608 bytes, which still fits.
  ASSERT_EQ(gather(), "");
  sent = outbox();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].meetings, "[\"m1\"]");
  EXPECT_EQ(rows("SELECT count(*) FROM sync_state WHERE k = 'problem:oversize'"), "0");
  EXPECT_EQ(rows("SELECT count(*) FROM sync_dirty"), "0");
}

TEST_F(GatherTest, AMeetingOverTheOutboxLimitIsListedAndGoesInFullOnceItShrinks) {
  // Nine lines of 8000000 bytes make 72000000, past the 67108864 of 64 MiB, while each stays below
  // the field limit of 8388608.
  seed_meeting("m1", 9, "");
  // Nine lines that each fit make one entity over 64 MiB.
  exec("UPDATE segment SET text = printf('%.*c', 8000000, 'x')");
  ASSERT_EQ(gather(), "");
  EXPECT_TRUE(outbox().empty());
  // An empty column and the meeting's own key stand for the whole entity instead of one field.
  EXPECT_EQ(rows("SELECT v FROM sync_state WHERE k = 'problem:oversize'"),
            R"([{"kind":"meeting","id":"m1","tbl":"meeting","pk":"m1","col":""}])");
  // Unlike a meeting with an oversize field, this one loses its mark; the full flag remembers what
  // is owed.
  EXPECT_EQ(rows("SELECT count(*) FROM sync_dirty"), "0");
  EXPECT_EQ(rows("SELECT v FROM sync_state WHERE k = 'full:m1'"), "1");

  // Shortened and marked again, all of it travels, not just the change.
  exec("UPDATE segment SET text = 'short' WHERE id <> 'm1-s0'; DELETE FROM segment WHERE id = "
       "'m1-s0'");
  mark("meeting", "m1");
  ASSERT_EQ(gather(), "");
  auto sent = outbox();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].changeset.rows.size(), 13u); // the meeting, 8 lines and 4 more rows
  // The meeting row was not edited, yet all 16 fields travel because of the full flag.
  EXPECT_EQ(sent[0].changeset.rows[0].fields.size(), 16u);
  EXPECT_EQ(rows("SELECT count(*) FROM sync_state WHERE k LIKE 'full:%' OR k = 'problem:oversize'"),
            "0");
}

TEST_F(GatherTest, AMarkRenewedDuringGatheringSurvivesTheBatch) {
  seed_meeting("m1", 1, "");
  // The application edits a line while the meeting's rows are being
  // gathered; the edit marks the meeting again.
  exec("CREATE TEMP TRIGGER renew AFTER INSERT ON sync_row WHEN NEW.tbl = 'segment' BEGIN "
       "UPDATE segment SET text = 'edited meanwhile' WHERE id = 'm1-s0'; END");
  // A single message per tick keeps the renewed mark from being gathered in a second batch of the
  // same call.
  engine_.limits.passes_per_tick = 1;
  ASSERT_EQ(gather(), "");
  EXPECT_EQ(outbox().size(), 1u);
  // The batch deletes the mark only at the generation it read, so the renewed one at generation 2
  // remains.
  EXPECT_EQ(rows("SELECT kind, id, gen FROM sync_dirty"), "meeting|m1|2");

  exec("DROP TRIGGER renew");
  ASSERT_EQ(gather(), "");
  auto sent = outbox();
  ASSERT_EQ(sent.size(), 2u);
  ASSERT_EQ(row_names(sent[1].changeset.rows), "segment/m1-s0");
  EXPECT_EQ(sent[1].changeset.rows[0].fields.at("text").v, "edited meanwhile");
  EXPECT_EQ(rows("SELECT count(*) FROM sync_dirty"), "0");
}

TEST_F(GatherTest, ReadinessDecidesWhenAMarkedMeetingTravels) {
  // Recorded here and ended an hour ago: it waits for the two hours.
  exec(fmt::format("INSERT INTO meeting (id, startedAt, endedAt, state) VALUES "
                   "('own', {0} - 4000, {0} - 3600, 'ended'), "
                   "('copy', {0} - 4000, {0} - 3600, 'ended'), "
                   "('live', {0} - 4000, NULL, 'recording')",
                   kNowS));
  // The origins decide which rule applies: own was recorded here, copy and live on another device.
  exec("INSERT INTO sync_sent (meetingId, origin, at) VALUES ('own', '" + a_hex() +
       "', 1), ('copy', '" + c_hex() + "', 1), ('live', '" + c_hex() + "', 1)");
  mark("meeting", "own");
  mark("meeting", "copy");
  mark("meeting", "live");
  mark("meeting", "gone");
  ASSERT_EQ(gather(), "");
  auto sent = outbox();
  ASSERT_EQ(sent.size(), 1u);
  // A meeting of another device goes once ended; one that is gone is cleared
  // (and named, so a deletion of it drops the message too).
  EXPECT_EQ(sent[0].meetings, "[\"copy\",\"gone\"]");
  EXPECT_EQ(sent[0].changeset.origins.at("copy"), c_hex());
  EXPECT_EQ(rows("SELECT id FROM sync_dirty ORDER BY id"), "live;own");

  // An entry in sync_ready lets the meeting go at once, without the two hours.
  exec("INSERT INTO sync_ready (meetingId, at) VALUES ('own', 1)");
  ASSERT_EQ(gather(), "");
  sent = outbox();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].meetings, "[\"own\"]");
}

TEST_F(GatherTest, WithTheFullFlagEveryFieldTravelsWithItsStoredClock) {
  seed_meeting("m1", 1);
  ASSERT_EQ(gather(), "");
  const auto first = outbox()[0].changeset.rows;
  exec("INSERT INTO sync_state (k, v) VALUES ('full:m1', '1')");
  mark("meeting", "m1");
  // Gathered five seconds later, so a fresh stamp would differ from the stored clocks checked
  // below.
  ASSERT_EQ(gather(kNowMs + 5000), "");
  auto sent = outbox();
  ASSERT_EQ(sent.size(), 2u);
  const auto& again = sent[1].changeset;
  // The tag is no mark of this pass: it rides along as a reference.
  EXPECT_EQ(row_names(again.refs), "tag/t1");
  // The first message began with the tag row, which is a reference this time, so it is skipped.
  std::vector<RowChange> expected(first.begin() + 1, first.end());
  EXPECT_EQ(again.rows, expected);
  EXPECT_EQ(rows("SELECT count(*) FROM sync_state WHERE k = 'full:m1'"), "0");
}

TEST_F(GatherTest, DictationsGatherInTheirOwnPass) {
  exec(fmt::format("INSERT INTO dictation (id, text, createdAt, durationMs, wordCount) VALUES "
                   "('d1', 'hello there', {}, 1200, 2)",
                   kNowS - 600));
  seed_meeting("m1", 0, "");
  ASSERT_EQ(gather(), "");
  auto sent = outbox();
  // Both items are small enough for one message; the separate passes make it two.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].meetings, "[\"m1\"]");
  EXPECT_EQ(row_names(sent[1].changeset.rows), "dictation/d1");
  EXPECT_EQ(sent[1].changeset.schema, 4u);
  EXPECT_EQ(sent[1].dictations, "[\"d1\"]");
  EXPECT_EQ(sent[1].meetings, "[]");
  EXPECT_EQ(sent[1].changeset.dictation_origins,
            (std::map<std::string, std::string>{{"d1", a_hex()}}));
}

TEST_F(GatherTest, NoMarksQueueNothingAndALibraryWithoutAGroupFails) {
  ASSERT_EQ(gather(), "");
  EXPECT_TRUE(outbox().empty());
  exec("DELETE FROM sync_state WHERE k IN ('group', 'roster')");
  // The roster is needed before any mark is read, so this fails although there is nothing to send.
  EXPECT_EQ(gather(), "sync: no roster");
}

TEST_F(GatherTest, ABrokenOversizeListFailsTheBatchAndKeepsEverything) {
  seed_meeting("m1", 1, "");
  // The entry lacks its id, so the list cannot be read when the batch comes to update it.
  exec("INSERT INTO sync_state (k, v) VALUES ('problem:oversize', '[{\"kind\":\"a\"}]')");
  EXPECT_EQ(gather(), "sync: oversize record failed: missing field `id`");
  EXPECT_TRUE(outbox().empty());
  // By then the meeting's sync rows had been written; leaving without a commit undoes them and the
  // mark stays.
  EXPECT_EQ(rows("SELECT count(*) FROM sync_row"), "0");
  EXPECT_EQ(rows("SELECT id FROM sync_dirty"), "m1");
}

} // namespace
} // namespace vorma::app::sync

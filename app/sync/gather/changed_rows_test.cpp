// Gathering reads only the rows written since they were gathered. Every case
// runs the same edits on two identical libraries, one gathered as it is and
// one whose meetings are all read whole at every gathering (what gathering
// did before rows were tracked), and requires the same messages, row states,
// marks and clock from both.
#include "app/sync/gather/changed_rows.h"

#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"
#include "app/sync/apply/testing/apply_fixture.h"
#include "app/sync/gather/gather_changes.h"
#include "app/sync/gather/testing/exchange_library.h"
#include "vorma-core/testing/temp_dir.h"
#include "vorma-sync-core/testing/roster_fixture.h"

namespace vorma::app::sync {
namespace {

using database::testing::rows_text;
using database::testing::try_exec;
using testing::kNowMs;
using testing::kNowS;

// Ends at VALUES, so a case appends its own tuples in the order id, meeting, source, text, start,
// end, created.
const std::string kInsertLine =
    "INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt) VALUES ";
// The first two lines are inserted locally by offer_received_ids_meeting; kLine3 first appears in
// a received change set.
constexpr std::string_view kLine1 = "aaaaaaaa-1111-4111-8111-111111111111";
constexpr std::string_view kLine2 = "aaaaaaaa-2222-4222-8222-222222222222";
constexpr std::string_view kLine3 = "aaaaaaaa-3333-4333-8333-333333333333";

// One library file with the engine that gathers from it. open() must run first, since the other
// helpers use the pool it sets.
struct Library {
  explicit Library(const char* name) : dir(name) {}
  vorma::testing::TempFolder dir;
  std::shared_ptr<database::DbPool> pool;
  SyncEngine engine;

  // Both libraries get the same roster, device id and clock node; with different nodes the clocks
  // compared in state() could never be equal.
  void open() {
    auto opened = database::open_library_database(dir.path());
    ASSERT_TRUE(opened) << opened.error().message;
    pool = *opened;
    const vorma::sync::Roster roster = vorma::sync::testing::group_of_three();
    auto writer = pool->lock_writer();
    ASSERT_TRUE(writer);
    ASSERT_TRUE(init_roster(writer->connection(), roster.group_id, roster.records));
    engine.db = pool;
    engine.device_id = vorma::sync::testing::desktop_a().id;
    engine.clock.node = engine.device_id;
  }
  void exec(std::string_view sql) {
    auto writer = pool->lock_writer();
    ASSERT_TRUE(writer);
    EXPECT_EQ(try_exec(writer->connection(), sql), "") << sql;
  }
  std::string rows(std::string_view sql) {
    auto writer = pool->lock_writer();
    return rows_text(writer->connection(), sql);
  }
  // Runs the applier in one transaction and commits it only if the change set was applied. Any
  // other outcome is left uncommitted and comes back as text for the caller to compare.
  std::string applied(const vorma::sync::Changeset& changeset, std::uint64_t now_ms) {
    auto writer = pool->lock_writer();
    auto tx = writer->connection().begin();
    auto outcome = apply_changeset(writer->connection(), engine.clock, changeset,
                                   {.sender = testing::device(0xaa), .now_ms = now_ms});
    if (std::holds_alternative<ChangesetApplied>(outcome))
      EXPECT_TRUE(database::commit_transaction(*tx));
    return testing::outcome_text(outcome);
  }
  // Everything a gathering leaves behind.
  std::string state() {
    // The queries are ordered and blobs turned to hex, so two libraries can be compared as plain
    // text. The tables sync_changed_row and sync_reread_meeting are left out, because gather_both
    // puts reread notes into whole_ alone.
    return rows("SELECT id, kind, hex(payload), recipients, meetings, dictations, state "
                "FROM sync_outbox ORDER BY id") +
           "\nrows: " + rows("SELECT tbl, pk, hex(hashes), clocks FROM sync_row ORDER BY 1, 2") +
           "\nmarks: " + rows("SELECT kind, id, gen FROM sync_dirty ORDER BY 1, 2") +
           "\nstate: " + rows("SELECT k, v FROM sync_state ORDER BY k") +
           "\nclock: " + vorma::sync::format_hlc(engine.clock);
  }
};

// The helpers are public because the cases are lambdas that take the fixture by reference and are
// not members of it.
class TrackedGathering : public ::testing::Test {
public:
  void SetUp() override {
    tracked_.open();
    whole_.open();
    both(testing::seed_meeting_sql("m1", 4) + testing::seed_meeting_sql("m2", 3, "t2") +
         "INSERT INTO dictation (id, text, createdAt, durationMs, wordCount) "
         "VALUES ('d1', 'call the office', " +
         std::to_string(kNowS - 3600) + ", 1000, 3);");
    // Offers the seeded meetings before a case edits them. Without this, rows_to_read would answer
    // `whole` for tracked_ too, and the comparison would not exercise the noted rows.
    gather_both();
  }

  void both(std::string_view sql) {
    tracked_.exec(sql);
    whole_.exec(sql);
  }
  // Marks the meetings for gathering without writing to them, so no row of theirs is noted as
  // changed. A meeting already marked gets a higher gen. SQLite needs the WHERE true to tell this
  // ON CONFLICT from a join's ON.
  void mark_all() {
    both("INSERT INTO sync_dirty (kind, id) SELECT 'meeting', id FROM meeting WHERE true "
         "ON CONFLICT (kind, id) DO UPDATE SET gen = gen + 1");
  }
  void apply_both(const vorma::sync::Changeset& changeset) {
    EXPECT_EQ(tracked_.applied(changeset, now_ms_), "applied");
    EXPECT_EQ(whole_.applied(changeset, now_ms_), "applied");
  }
  // One gathering on each; both must leave the same behind.
  void gather_both() {
    // Both sides gather at the same time, one second after the previous gathering, because the
    // clock and the row clocks are compared.
    now_ms_ += 1000;
    // Repeated before each gathering, since a gathering clears these notes. A meeting that was not
    // gathered may still have its note, hence DO NOTHING.
    whole_.exec("INSERT INTO sync_reread_meeting (meetingId) SELECT id FROM meeting WHERE true "
                "ON CONFLICT DO NOTHING");
    auto tracked = gather_changes(tracked_.engine, tracked_.engine.clock, now_ms_);
    auto whole = gather_changes(whole_.engine, whole_.engine.clock, now_ms_);
    // An empty text stands for success, so a failure on one side alone stops here, before the
    // states are compared.
    ASSERT_EQ(tracked ? "" : tracked.error(), whole ? "" : whole.error());
    EXPECT_EQ(tracked_.state(), whole_.state());
  }
  std::string messages() { return tracked_.rows("SELECT count(*) FROM sync_outbox"); }
  // A meeting whose ids a received change set may name, offered and gathered.
  void offer_received_ids_meeting() {
    // The meeting starts a day before kNowS and ends a minute later. Gathering it here gives its
    // two lines stored row states before a change set arrives for them.
    both(fmt::format("INSERT INTO meeting (id, title, startedAt, endedAt, state) VALUES "
                     "('{0}', 'Weekly', {1}, {1} + 60, 'ended');",
                     testing::kMeeting1, kNowS - 86400) +
         kInsertLine +
         fmt::format(
             "('{2}', '{0}', 'mic', 'one', 0, 1, {1}), ('{3}', '{0}', 'mic', 'two', 1, 2, {1})",
             testing::kMeeting1, kNowS - 86400, kLine1, kLine2));
    gather_both();
  }

protected:
  Library tracked_{"vorma-tracked"};
  Library whole_{"vorma-whole"};
  std::uint64_t now_ms_ = kNowMs;
};

// The name becomes part of the test's name; `run` makes the edits and leaves the closing gathering
// to the test body.
struct EditCase {
  const char* name;
  std::function<void(TrackedGathering&)> run;
};

// Separate from TrackedGathering so that the TEST_F tests further down can use the fixture without
// a parameter.
class TrackedGatheringCase : public TrackedGathering,
                             public ::testing::WithParamInterface<EditCase> {};

TEST_P(TrackedGatheringCase, SendsWhatReadingEverythingSends) {
  GetParam().run(*this);
  gather_both();
  // And a later look at everything finds nothing left behind.
  mark_all();
  // By now tracked_ has no notes left for what it gathered, while whole_ compares all rows again.
  // A digest left stale by the first pass would make whole_ queue a message that tracked_ does
  // not.
  gather_both();
}

const EditCase kCases[] = {
    {"NothingChanged", [](TrackedGathering& t) { t.mark_all(); }},
    {"LineEditedByPlainSql",
     [](TrackedGathering& t) {
       t.both("UPDATE segment SET text = 'corrected' WHERE id = 'm1-s2'");
     }},
    {"LinesAddedBetweenOthers",
     [](TrackedGathering& t) {
       // The insert order differs from the order in time: by startTime the new lines run early
       // (-1), tie (1), late (2.5).
       t.both(kInsertLine + "('m1-late', 'm1', 'mic', 'late', 2.5, 2.8, 1), "
                            "('m1-early', 'm1', 'mic', 'early', -1, 0, 1), "
                            "('m1-tie', 'm1', 'system', 'tie', 1, 2, 1)");
       t.both("UPDATE segment SET text = 'edited' WHERE id = 'm1-s3'");
       // Changes a line's place in time and not its text: 0.5 falls between the new lines at -1
       // and 1.
       t.both("UPDATE segment SET startTime = 0.5 WHERE id = 'm1-s0'");
     }},
    {"LineDeletedAndAnotherEdited",
     [](TrackedGathering& t) {
       // A deleted line can no longer be read, so its absence has to be noticed beside an ordinary
       // edit in the same table.
       t.both("DELETE FROM segment WHERE id = 'm1-s1';"
              "UPDATE segment SET important = 1 WHERE id = 'm1-s2'");
     }},
    {"LineMovedToAnotherMeeting",
     [](TrackedGathering& t) { t.both("UPDATE segment SET meetingId = 'm2' WHERE id = 'm1-s1'"); }},
    {"EveryTableOfAMeetingWritten",
     [](TrackedGathering& t) {
       // Six tables are written at once, segment not among them. The last statement links m1's
       // action point to m2, so a single row concerns both meetings.
       t.both("UPDATE meeting SET title = 'Renamed' WHERE id = 'm2';"
              "UPDATE summary SET content = 'Nothing agreed' WHERE id = 'm2-sum';"
              "UPDATE note SET text = 'forget it', author = 'me' WHERE id = 'm2-n';"
              "UPDATE action_point SET status = 'done' WHERE id = 'm2-ap';"
              "UPDATE action_point_meeting SET linkedAt = 5 WHERE actionPointId = 'm2-ap';"
              "UPDATE meeting_tag SET addedAt = 7 WHERE meetingId = 'm2';"
              "INSERT INTO action_point_meeting VALUES ('m1-ap', 'm2', 9)");
     }},
    {"TagsChangedOnAMeeting",
     [](TrackedGathering& t) {
       // The meeting m2 loses its tags and gets t2 back with addedAt 12 before anything is
       // gathered, so the delete in between is never seen by itself. The rename writes only `tag`,
       // whose row names no meeting.
       t.both("INSERT INTO tag VALUES ('t3', 'New', 40, 2);"
              "INSERT INTO meeting_tag VALUES ('m1', 't3', 11);"
              "DELETE FROM meeting_tag WHERE meetingId = 'm2';"
              "INSERT INTO meeting_tag VALUES ('m2', 't2', 12);"
              "UPDATE tag SET name = 'Renamed' WHERE id = 't1'");
     }},
    {"OnlyLocalColumnsWritten",
     [](TrackedGathering& t) {
       t.both("INSERT INTO speaker (id, label) VALUES ('sp', 'Ann');"
              "UPDATE segment SET speakerId = 'sp' WHERE meetingId = 'm1';"
              "UPDATE meeting SET keepAudio = 1 WHERE id = 'm1'");
       // Marks the meetings explicitly, so both sides look at them even if the writes above mark
       // nothing.
       t.mark_all();
     }},
    {"LineRedacted",
     [](TrackedGathering& t) { t.both("UPDATE segment SET redacted = 1 WHERE id = 'm2-s0'"); }},
    {"SentInFull",
     [](TrackedGathering& t) {
       // The key is set together with an edit to a single line. As state() prints sync_state, what
       // becomes of the key is compared along with the messages.
       t.both("INSERT INTO sync_state (k, v) VALUES ('full:m1', '1');"
              "UPDATE segment SET text = 'and this' WHERE id = 'm1-s0'");
     }},
    {"MeetingOfferedAgainAfterItsRecordWent",
     [](TrackedGathering& t) {
       // The order matters: once its sync_sent row is gone, m1 counts as never offered, so the
       // edit that follows may go unnoted. rows_to_read answers `whole` for such a meeting, which
       // is how the edit is still found.
       t.both("DELETE FROM sync_sent WHERE meetingId = 'm1';"
              "UPDATE segment SET text = 'while forgotten' WHERE id = 'm1-s1'");
     }},
    {"MeetingNotEndedKeepsItsChangesForLater",
     [](TrackedGathering& t) {
       t.both("UPDATE meeting SET state = 'recording' WHERE id = 'm2';"
              "UPDATE segment SET text = 'while live' WHERE id = 'm2-s1'");
       // This gathering meets m2 while it is still recording, and must leave the note about m2-s1
       // in place.
       t.gather_both();
       // Writes the meeting's row and no line, so tracked_ can find the earlier text edit only
       // through the note that was kept.
       t.both("UPDATE meeting SET state = 'ended' WHERE id = 'm2'");
     }},
    {"RowStatesForgotten",
     [](TrackedGathering& t) {
       // Neither the line nor the meeting's tag is written, yet whole_ reads both and finds no
       // stored digests for them. For tracked_ to match, losing a row's state must itself lead to
       // a new read.
       t.both("DELETE FROM sync_row WHERE pk IN ('m1-s1', 'm2|t2')");
       t.mark_all();
     }},
    {"RowsTheApplierWrote",
     [](TrackedGathering& t) {
       t.offer_received_ids_meeting();
       // Two gatherings have run by now, the second at kNowMs + 2000, so this stamp lies 58
       // seconds ahead of them and is newer than what they recorded.
       const std::string later = testing::at(kNowMs + 60'000);
       // One field of a stored line, and a line neither library has yet. The new line therefore
       // brings its meeting id and times; its start of 0.5 lies between the stored starts 0 and 1.
       t.apply_both(
           testing::changeset_of({testing::some_fields("segment", std::string(kLine1), later,
                                                       {{"text", "from another desk"}}),
                                  testing::full_row("segment", std::string(kLine3), later,
                                                    {{"meetingId", std::string(testing::kMeeting1)},
                                                     {"startTime", 0.5},
                                                     {"endTime", 0.7}})}));
     }},
    {"AnOlderReceivedFieldLosesToALocalEdit",
     [](TrackedGathering& t) {
       t.offer_received_ids_meeting();
       // Not gathered before the change set arrives, so at that point the edit is known only by
       // its note.
       t.both(fmt::format("UPDATE segment SET text = 'mine' WHERE id = '{}'", kLine2));
       // The received field is stamped a day before kNowMs. apply_both still expects "applied",
       // because a field that loses does not make the change set fail.
       t.apply_both(testing::changeset_of(
           {testing::some_fields("segment", std::string(kLine2), testing::at(kNowMs - 86'400'000),
                                 {{"text", "theirs"}})}));
     }},
};

// GoogleTest accepts only letters, digits and underscores in these names, and they must be unique.
INSTANTIATE_TEST_SUITE_P(Edits, TrackedGatheringCase, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TrackedGathering, ARowNotWrittenSinceItWasGatheredIsNotReadAgain) {
  // Digests that no longer match what the line holds, without a write to
  // the line: only a gathering that reads it would send it again.
  const std::string zeros(16 * 14, '0');
  tracked_.exec("UPDATE sync_row SET hashes = x'" + zeros + "' WHERE pk = 'm1-s1'");
  // Has no conflict clause, so it relies on the gathering in SetUp having removed m1's mark.
  tracked_.exec("INSERT INTO sync_dirty (kind, id) VALUES ('meeting', 'm1')");
  const std::string before = messages();
  // Calls gather_changes directly, because the digests were altered in tracked_ alone and the two
  // states are not meant to match.
  auto done = gather_changes(tracked_.engine, tracked_.engine.clock, now_ms_ + 1000);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(messages(), before);
  // The mark being gone shows that m1 was visited; otherwise an unchanged message count could also
  // mean it was skipped.
  EXPECT_EQ(tracked_.rows("SELECT count(*) FROM sync_dirty"), "0");
}

TEST_F(TrackedGathering, ChangedRowsStayNotedUntilTheirMeetingIsGathered) {
  both("UPDATE segment SET text = 'later' WHERE id = 'm1-s1'");
  // A noted row reads as table, key and meeting, joined by bars.
  EXPECT_EQ(tracked_.rows("SELECT tbl, pk, meetingId FROM sync_changed_row"), "segment|m1-s1|m1");
  // A plain edit is noted by row and does not ask for the whole meeting to be read again.
  EXPECT_EQ(tracked_.rows("SELECT count(*) FROM sync_reread_meeting"), "0");
  gather_both();
  EXPECT_EQ(tracked_.rows("SELECT count(*) FROM sync_changed_row"), "0");
}

} // namespace
} // namespace vorma::app::sync

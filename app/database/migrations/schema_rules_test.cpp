// The rules a migrated file enforces by itself: CHECKs and unique indices,
// what a delete takes with it, and the triggers that keep the full-text
// indexes, the insight marks, the sync bookkeeping, the lock bits and the
// speakers' line totals in step.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/database/migrations/testing/test_db.h"
#include "vorma-core/clock.h"

namespace vorma::app::database {
namespace {

using testing::TestDb;

// The ids are chosen for the cases below: m10 begins with m1, so a trigger that matched ids by
// prefix would also hit the rows of m10 when m1 is deleted. The migrated file holds rows besides
// these, and some cases lean on them: a speaker with isUser = 1, and a vocabulary term with id 1
// that differs from 'VORMA' at most in case.
constexpr const char* kSeed =
    "INSERT INTO meeting (id, startedAt) VALUES ('m1', 1), ('m2', 2), ('m3', 3), ('m10', 4);"
    "INSERT INTO speaker (id, label) VALUES ('s1', 'Ann'), ('s2', 'Bob');"
    "INSERT INTO calendar_connection (id, providerKind, accountId, createdAt, updatedAt) "
    "VALUES ('c1', 'google', 'ann@example.com', 1, 1);";

// GoogleTest builds a new fixture object for each test, so every case gets its own db member and
// no case may count on rows written by another.
class MigratedLibrary : public ::testing::Test {
protected:
  // The order matters: the seed writes into tables that exist only after the migrations have run.
  // Derived fixtures inherit this step, so a new table that needs rows for every case is seeded
  // through kSeed.
  void SetUp() override {
    db.migrate_all();
    db.exec(kSeed);
  }
  TestDb db;
};

// A case is two steps, since only the second is under test: setup puts the file into the state
// where the rule applies, and statement is the single write whose outcome is compared. An empty
// setup means that the seeded rows are enough.
struct Rule {
  const char* title;
  const char* setup;
  const char* statement;
  // The whole message is compared, not a part of it. SQLite reports an unnamed CHECK by the text
  // of its expression, so rewording a CHECK in the schema changes the expected string here even
  // when the rule stays the same.
  const char* error; // "" when the statement is accepted
};

// WithParamInterface is used and not TestWithParam, because MigratedLibrary already derives from
// ::testing::Test and a second Test base would make the fixture ambiguous.
class LibrarySchemaRule : public MigratedLibrary, public ::testing::WithParamInterface<Rule> {};

TEST_P(LibrarySchemaRule, AcceptsOrRefuses) {
  db.exec(GetParam().setup);
  EXPECT_EQ(db.try_exec(GetParam().statement), GetParam().error);
}

// Several rules come as pairs that fix both sides of a boundary. An event may have one scheduled
// row, yet a second is accepted once the first has moved to 'recording', so uniqueness holds among
// scheduled rows only. Likewise an alias may repeat across terms but not within one, even in
// another case. SQLite names the columns when a plain column index fails, but the index itself
// when it is built on an expression, which is why two of the messages carry an index name. The
// missing-meeting case also needs foreign key enforcement switched on for the connection.
const Rule kRules[] = {
    {"SecondScheduledRowOfAnEventRefused",
     "INSERT INTO meeting (id, startedAt, state, calendarSource, calendarConnectionId, "
     "calendarId, calendarEventId) VALUES ('s-a', 1, 'scheduled', 'google', 'c1', 'cal', 'ev');",
     "INSERT INTO meeting (id, startedAt, state, calendarSource, calendarConnectionId, "
     "calendarId, calendarEventId) VALUES ('s-b', 1, 'scheduled', 'google', 'c1', 'cal', 'ev');",
     "UNIQUE constraint failed: meeting.calendarSource, meeting.calendarConnectionId, "
     "meeting.calendarId, meeting.calendarEventId"},
    {"ScheduledRowAcceptedOnceTheFirstLeftScheduled",
     "INSERT INTO meeting (id, startedAt, state, calendarSource, calendarConnectionId, "
     "calendarId, calendarEventId) VALUES ('s-a', 1, 'scheduled', 'google', 'c1', 'cal', 'ev');"
     "UPDATE meeting SET state = 'recording' WHERE id = 's-a';",
     "INSERT INTO meeting (id, startedAt, state, calendarSource, calendarConnectionId, "
     "calendarId, calendarEventId) VALUES ('s-b', 1, 'scheduled', 'google', 'c1', 'cal', 'ev');",
     ""},
    {"ManyMeetingsWithoutExternalRef", "",
     "INSERT INTO meeting (id, startedAt) VALUES ('x1', 1), ('x2', 1);", ""},
    {"SameExternalRefRefused",
     "INSERT INTO meeting (id, startedAt, externalRef) VALUES ('x1', 1, 'ref');",
     "INSERT INTO meeting (id, startedAt, externalRef) VALUES ('x2', 1, 'ref');",
     "UNIQUE constraint failed: meeting.externalRef"},
    {"RecordedOnOutsideItsValuesRefused", "",
     "INSERT INTO meeting (id, startedAt, recordedOn) VALUES ('x1', 1, 'tablet');",
     "CHECK constraint failed: recordedOn IS NULL OR recordedOn IN ('phone', 'watch')"},
    {"LockedAssignmentKindAccepted", "",
     "INSERT INTO segment (id, meetingId, source, startTime, endTime, createdAt, assignmentKind) "
     "VALUES ('g1', 'm1', 'system', 0, 1, 1, 'locked');",
     ""},
    {"UnknownAssignmentKindRefused", "",
     "INSERT INTO segment (id, meetingId, source, startTime, endTime, createdAt, assignmentKind) "
     "VALUES ('g1', 'm1', 'system', 0, 1, 1, 'guessed');",
     "CHECK constraint failed: assignmentKind IS NULL OR assignmentKind IN ('manual', 'matched', "
     "'default', 'locked')"},
    {"UnknownMatchRuleRefused", "",
     "INSERT INTO segment (id, meetingId, source, startTime, endTime, createdAt, matchRule) "
     "VALUES ('g1', 'm1', 'system', 0, 1, 1, 'nearest');",
     "CHECK constraint failed: matchRule IS NULL OR matchRule IN ('flat', 'margin', 'anchor')"},
    {"SegmentOfAMissingMeetingRefused", "",
     "INSERT INTO segment (id, meetingId, source, startTime, endTime, createdAt) "
     "VALUES ('g1', 'nope', 'system', 0, 1, 1);",
     "FOREIGN KEY constraint failed"},
    {"ParticipantChannelOutsideItsValuesRefused", "",
     "INSERT INTO meeting_participant (meetingId, speakerId, addedAt, channel) "
     "VALUES ('m1', 's1', 1, 'both');",
     "CHECK constraint failed: channel IS NULL OR channel IN ('mic', 'system')"},
    {"SecondUserSpeakerRefused", "", "INSERT INTO speaker (id, isUser) VALUES ('s9', 1);",
     "UNIQUE constraint failed: speaker.isUser"},
    {"ManyNonUserSpeakersAccepted", "",
     "INSERT INTO speaker (id, isUser) VALUES ('s8', 0), ('s9', 0);", ""},
    {"ColourZeroRefused", "", "INSERT INTO speaker (id, color) VALUES ('s9', 0);",
     "CHECK constraint failed: color >= 1"},
    {"AddressOfAnotherSpeakerRefused",
     "INSERT INTO speaker_email VALUES ('s1', 'ann@example.com', 'calendar', 1);",
     "INSERT INTO speaker_email VALUES ('s2', 'ann@example.com', 'calendar', 1);",
     "UNIQUE constraint failed: speaker_email.email"},
    {"GroupNamesDifferingInCaseRefused", "INSERT INTO speaker_group VALUES ('gr1', 'Team', 10, 1);",
     "INSERT INTO speaker_group VALUES ('gr2', 'team', 20, 1);",
     "UNIQUE constraint failed: speaker_group.name"},
    {"GroupHueOfFullCircleRefused", "", "INSERT INTO speaker_group VALUES ('gr1', 'T', 360, 1);",
     "CHECK constraint failed: hue >= 0 AND hue < 360"},
    {"FourthVoiceSlotRefused", "",
     "INSERT INTO voice_reference (speakerId, slot, embedding, duration, createdAt) "
     "VALUES ('s1', 3, x'00', 1, 1);",
     "CHECK constraint failed: slot >= 0 AND slot <= 2"},
    {"OccupiedVoiceSlotRefused",
     "INSERT INTO voice_reference (speakerId, slot, embedding, duration, createdAt) "
     "VALUES ('s1', 1, x'00', 1, 1);",
     "INSERT INTO voice_reference (speakerId, slot, embedding, duration, createdAt) "
     "VALUES ('s1', 1, x'01', 2, 2);",
     "UNIQUE constraint failed: voice_reference.speakerId, voice_reference.slot"},
    {"TagNamesDifferingInCaseRefused", "INSERT INTO tag VALUES ('t1', 'Work', 10, 1);",
     "INSERT INTO tag VALUES ('t2', 'work', 10, 1);", "UNIQUE constraint failed: tag.name"},
    {"VocabularyTermsDifferingInCaseRefused", "",
     "INSERT INTO vocabulary_term (text, createdAt) VALUES ('VORMA', 1);",
     "UNIQUE constraint failed: index 'idx_vocabulary_term_text_unique'"},
    {"SameAliasForTwoTermsAccepted",
     "INSERT INTO vocabulary_term (id, text, createdAt) VALUES (7, 'Kubernetes', 1);"
     "INSERT INTO vocabulary_term_alias (termId, text, createdAt) VALUES (1, 'k8s', 1);",
     "INSERT INTO vocabulary_term_alias (termId, text, createdAt) VALUES (7, 'k8s', 1);", ""},
    {"SameAliasTwiceForOneTermRefused",
     "INSERT INTO vocabulary_term_alias (termId, text, createdAt) VALUES (1, 'Vorm', 1);",
     "INSERT INTO vocabulary_term_alias (termId, text, createdAt) VALUES (1, 'VORM', 1);",
     "UNIQUE constraint failed: index 'idx_vocab_alias_term_text'"},
    {"SameProviderAccountRefused", "",
     "INSERT INTO calendar_connection (id, providerKind, accountId, createdAt, updatedAt) "
     "VALUES ('c2', 'google', 'ann@example.com', 1, 1);",
     "UNIQUE constraint failed: calendar_connection.providerKind, calendar_connection.accountId"},
    {"SecondEventKitConnectionRefusedWhateverItsAccount",
     "INSERT INTO calendar_connection (id, providerKind, accountId, createdAt, updatedAt) "
     "VALUES ('c2', 'eventKit', 'a', 1, 1);",
     "INSERT INTO calendar_connection (id, providerKind, accountId, createdAt, updatedAt) "
     "VALUES ('c3', 'eventKit', 'b', 1, 1);",
     "UNIQUE constraint failed: calendar_connection.providerKind"},
    {"SecondDirtyMarkOfAnObjectRefused",
     "INSERT INTO sync_dirty (kind, id) VALUES ('meeting', 'm1');",
     "INSERT INTO sync_dirty (kind, id) VALUES ('meeting', 'm1');",
     "UNIQUE constraint failed: sync_dirty.kind, sync_dirty.id"},
};

// The title becomes the last part of the test name, so GoogleTest accepts only letters, digits and
// underscores in it, and two cases of this table may not share one.
INSTANTIATE_TEST_SUITE_P(Constraints, LibrarySchemaRule, ::testing::ValuesIn(kRules),
                         [](const auto& info) { return std::string(info.param.title); });

// The expected text is the whole result in one string: columns joined by '|', rows by ';', and SQL
// NULL written as NULL. For example, "n1|NULL;n2|g2" is two rows of two columns. A query that can
// return several rows needs an ORDER BY, or the comparison would rest on the order SQLite happens
// to choose.
struct Check {
  const char* query;
  const char* expected;
};

// Where a Rule looks at the outcome of one write, an Effect looks at what is left after it. The
// action may hold several statements, which run in order before the first check, so a check sees
// their combined result and not the state in between.
struct Effect {
  const char* title;
  const char* setup;
  const char* action;
  std::vector<Check> checks;
};

// The lock cases read best as bits: the microphone is 1 and the system channel is 2. With
// hintLocked = 3, changing micLocked records locksApplied = 1 and leaves hint 2, and writing the
// same lock value again changes nothing. Changing both at once gives 3 and 0. Setting systemLocked
// back to 0 afterwards still leaves 3, so locksApplied tells which channels have had a change
// applied, not which are locked now.
class LibrarySchemaEffect : public MigratedLibrary, public ::testing::WithParamInterface<Effect> {};

TEST_P(LibrarySchemaEffect, LeavesTheDocumentedRows) {
  db.exec(GetParam().setup);
  db.exec(GetParam().action);
  // EXPECT_EQ lets the remaining checks run after one has failed, and the query is printed because
  // all checks of a case share this one line.
  for (const auto& check : GetParam().checks)
    EXPECT_EQ(db.rows(check.query), check.expected) << check.query;
}

// Rows for m1 are the ones a delete should reach, and rows for m2 are there to survive it. The
// action points cross over on purpose: ap1 comes from m1 but is linked to m2, while ap2 comes from
// m2 and is linked to m1 and m3. Parents are inserted before the rows that refer to them, so the
// foreign keys hold at each statement. Inserts without a column list depend on the number and
// order of the table's columns, so a migration that adds a column to such a table needs a change
// here.
constexpr const char* kMeetingContent =
    "INSERT INTO segment (id, meetingId, speakerId, source, text, startTime, endTime, createdAt, "
    "runnerUpSpeakerId) VALUES "
    "('g1', 'm1', 's1', 'microphone', 'alpha bravo', 0, 1, 1, 's2'), "
    "('g2', 'm2', 's2', 'system', 'charlie', 0, 1, 1, 's1');"
    "INSERT INTO summary (id, meetingId, kind, createdAt) VALUES ('u1', 'm1', 'summary', 1);"
    "INSERT INTO note (id, meetingId, segmentId, createdAt, updatedAt) VALUES "
    "('n1', 'm1', 'g1', 1, 1), ('n2', 'm2', 'g2', 1, 1);"
    "INSERT INTO action_point (id, sourceMeetingId, description, assigneeSpeakerId, createdAt, "
    "updatedAt) VALUES ('ap1', 'm1', 'Send notes', 's1', 1, 1), ('ap2', 'm2', 'Call', 's1', 1, 1);"
    "INSERT INTO action_point_meeting VALUES ('ap1', 'm2', 1), ('ap2', 'm1', 1), ('ap2', 'm3', 1);"
    "INSERT INTO tag VALUES ('t1', 'Work', 10, 1);"
    "INSERT INTO meeting_tag VALUES ('m1', 't1', 1), ('m2', 't1', 1);"
    "INSERT INTO screenshot (id, meetingId, segmentId, startTime, width, height, createdAt, "
    "ocrText) VALUES ('sc1', 'm1', 'g1', 0, 10, 10, 1, 'invoice'), "
    "('sc2', 'm2', 'g2', 0, 10, 10, 1, 'receipt');"
    "INSERT INTO live_call VALUES ('m1', 'room', 'host', 'key', 'h', 'g', NULL, 0, 1);"
    "INSERT INTO meeting_participant (meetingId, speakerId, addedAt) VALUES "
    "('m1', 's1', 1), ('m2', 's1', 1);"
    "INSERT INTO meeting_removed_speaker VALUES ('m1', 's2', 1);"
    "INSERT INTO meeting_attendee (meetingId, email, responseStatus, createdAt) "
    "VALUES ('m1', 'a@b', 'accepted', 1);"
    "INSERT INTO meeting_post_waiting VALUES ('m1', 1);"
    "INSERT INTO meeting_copied (meetingId) VALUES ('m1');"
    "INSERT INTO voice_reference (speakerId, slot, embedding, duration, createdAt, meetingId, "
    "segmentId) VALUES ('s1', 0, x'00', 1, 1, 'm1', 'g1'), ('s2', 0, x'00', 1, 1, 'm2', 'g2');"
    "INSERT INTO speaker_email VALUES ('s1', 'ann@example.com', 'calendar', 1);"
    "INSERT INTO speaker_group VALUES ('gr1', 'Team', 10, 1);"
    "INSERT INTO speaker_group_member VALUES ('gr1', 's1', 1), ('gr1', 's2', 1);"
    "INSERT INTO speaker_group_vocab_term (groupId, text, createdAt) VALUES ('gr1', 'OKR', 1);"
    "INSERT INTO activity (kind, startedAt, reason, label, durationMs, outcome, meetingId) "
    "VALUES ('llm', 1, 'summary', 'Summary', 5, 'ok', 'm1');"
    "INSERT INTO insight_meeting VALUES ('m1', 1, 2, 'auto-detected', NULL, 1, 2, 3, 0, 0, 0, 1);"
    "INSERT INTO insight_meeting_speaker VALUES ('m1', 's1', 1, 1, 1, 1, 0, 0, 0, 0);";

// Thirteen counts are glued into one string, one digit each, so a position can be read only while
// every count stays below ten. Only the segment count is limited to m1; the others count the whole
// table. After m1 is deleted, "0011111010000" reads: no segment of m1, no summary, then one note
// (n2), one action point (ap2), one link (ap2 to m3), one tag link, one screenshot, no call, one
// participant, and zeros for the last four.
constexpr const char* kCounts =
    "SELECT (SELECT count(*) FROM segment WHERE meetingId = 'm1') || (SELECT count(*) FROM "
    "summary) || (SELECT count(*) FROM note) || (SELECT count(*) FROM action_point) || "
    "(SELECT count(*) FROM action_point_meeting) || (SELECT count(*) FROM meeting_tag) || "
    "(SELECT count(*) FROM screenshot) || (SELECT count(*) FROM live_call) || "
    "(SELECT count(*) FROM meeting_participant) || (SELECT count(*) FROM "
    "meeting_removed_speaker) || (SELECT count(*) FROM meeting_attendee) || (SELECT count(*) FROM "
    "meeting_post_waiting) || (SELECT count(*) FROM meeting_copied)";

// The sync cases turn on whether the object was ever sent: with no sync_sent row, deleting m1
// leaves its queued message alone. With one, message 1 to p1 and p2 about m1, m2 and m3 goes, and
// both peers are owed m2 and m3. The failed message to p3 goes without a debt, while the one
// already sent stays. Dictations differ: a failed message leaves a debt too. Redacting a line
// drops unsent messages as well, but its own meeting remains owed. The parked row holding 'not
// json' must survive without making the delete fail.
const Effect kEffects[] = {
    {"DeletingAMeetingTakesItsContentAndLeavesStatistics",
     kMeetingContent,
     "DELETE FROM meeting WHERE id = 'm1';",
     {// segments(m1) summary note ap ap-links tags screenshots call participants removed
      // attendees queue copied
      {kCounts, "0011111010000"},
      {"SELECT actionPointId || meetingId FROM action_point_meeting", "ap2m3"},
      {"SELECT speakerId, meetingId, segmentId FROM voice_reference ORDER BY speakerId",
       "s1|NULL|NULL;s2|m2|g2"},
      {"SELECT count(*) FROM activity WHERE meetingId = 'm1'", "1"},
      {"SELECT (SELECT count(*) FROM insight_meeting), (SELECT count(*) FROM "
       "insight_meeting_speaker)",
       "1|1"},
      {"SELECT count(*) FROM segment_fts WHERE segment_fts MATCH 'alpha'", "0"},
      {"SELECT count(*) FROM screenshot_fts WHERE screenshot_fts MATCH 'invoice'", "0"}}},
    {"DeletingASpeakerClearsItsReferences",
     kMeetingContent,
     "DELETE FROM speaker WHERE id = 's1';",
     {{"SELECT id, speakerId, runnerUpSpeakerId FROM segment ORDER BY id", "g1|NULL|s2;g2|s2|NULL"},
      {"SELECT id, assigneeSpeakerId FROM action_point ORDER BY id", "ap1|NULL;ap2|NULL"},
      {"SELECT (SELECT count(*) FROM speaker_email) || (SELECT count(*) FROM "
       "speaker_group_member) || (SELECT count(*) FROM voice_reference) || (SELECT count(*) FROM "
       "meeting_participant) || (SELECT count(*) FROM meeting_removed_speaker)",
       "01101"}}},
    {"DeletingASegmentUnanchorsNotesAndScreenshots",
     kMeetingContent,
     "DELETE FROM segment WHERE id = 'g1';",
     {{"SELECT id, segmentId FROM note ORDER BY id", "n1|NULL;n2|g2"},
      {"SELECT id, segmentId FROM screenshot ORDER BY id", "sc1|NULL;sc2|g2"},
      {"SELECT speakerId, segmentId FROM voice_reference ORDER BY speakerId", "s1|NULL;s2|g2"}}},
    {"DeletingAGroupLeavesItsSpeakers",
     kMeetingContent,
     "DELETE FROM speaker_group WHERE id = 'gr1';",
     {{"SELECT (SELECT count(*) FROM speaker_group_member), (SELECT count(*) FROM "
       "speaker_group_vocab_term), (SELECT count(*) FROM speaker)",
       "0|0|3"}}},
    {"DeletingACalendarConnection",
     "INSERT INTO calendar_source_state (connectionId, calendarId) VALUES ('c1', 'cal');"
     "UPDATE meeting SET calendarConnectionId = 'c1', calendarSource = 'google' WHERE id = 'm1';"
     "INSERT INTO calendar_event_tombstone VALUES ('google', 'c1', 'cal', 'ev', 1);",
     "DELETE FROM calendar_connection WHERE id = 'c1';",
     {{"SELECT count(*) FROM calendar_source_state", "0"},
      {"SELECT id, calendarConnectionId FROM meeting WHERE id = 'm1'", "m1|NULL"},
      {"SELECT count(*) FROM calendar_event_tombstone", "1"}}},
    {"TranscriptIndexesFollowInsertUpdateDelete",
     "INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt) VALUES "
     "('g1', 'm1', 'system', 'alpha running', 0, 1, 1), "
     "('g2', 'm1', 'system', 'delta', 1, 2, 1), ('g3', 'm1', 'system', 'echo', 2, 3, 1);",
     "UPDATE segment SET text = 'charlie jumped' WHERE id = 'g1';"
     "DELETE FROM segment WHERE id = 'g2';"
     // Both indexes must still agree with the segment rows they index.
     "INSERT INTO segment_fts (segment_fts) VALUES ('integrity-check');"
     "INSERT INTO segment_stem_fts (segment_stem_fts) VALUES ('integrity-check');",
     {{"SELECT (SELECT count(*) FROM segment_fts WHERE segment_fts MATCH 'alpha'), "
       "(SELECT count(*) FROM segment_stem_fts WHERE segment_stem_fts MATCH 'alpha')",
       "0|0"},
      {"SELECT (SELECT group_concat(rowid) FROM segment_fts WHERE segment_fts MATCH 'charlie'), "
       "(SELECT group_concat(rowid) FROM segment_stem_fts WHERE segment_stem_fts MATCH 'jump')",
       "1|1"},
      {"SELECT (SELECT count(*) FROM segment_fts WHERE segment_fts MATCH 'jump'), "
       "(SELECT count(*) FROM segment_fts WHERE segment_fts MATCH 'delta'), "
       "(SELECT count(*) FROM segment_stem_fts WHERE segment_stem_fts MATCH 'delta'), "
       "(SELECT count(*) FROM segment_stem_fts WHERE segment_stem_fts MATCH 'echo')",
       "0|0|0|1"}}},
    {"ScreenshotIndexFollowsRecognisedText",
     "INSERT INTO screenshot (id, meetingId, startTime, width, height, createdAt, ocrText) VALUES "
     "('sc1', 'm1', 0, 10, 10, 1, NULL), ('sc2', 'm1', 0, 10, 10, 1, 'old total');",
     "UPDATE screenshot SET ocrText = 'invoice total' WHERE id = 'sc1';"
     "UPDATE screenshot SET ocrText = 'receipt' WHERE id = 'sc2';",
     {{"SELECT s.id FROM screenshot_fts f JOIN screenshot s ON s.rowid = f.rowid "
       "WHERE screenshot_fts MATCH 'total'",
       "sc1"},
      {"SELECT count(*) FROM screenshot_fts WHERE screenshot_fts MATCH 'old'", "0"}}},
    {"NeverSentMeetingKeepsItsQueuedMessages",
     "INSERT INTO sync_outbox (kind, payload, recipients, state, created_at, meetings) "
     "VALUES (1, x'00', '[\"p1\"]', 'queued', 1, '[\"m1\",\"m2\"]');",
     "DELETE FROM meeting WHERE id = 'm1';",
     {{"SELECT count(*) FROM sync_outbox", "1"}, {"SELECT count(*) FROM sync_owed", "0"}}},
    {"DeletedSentMeetingOwesTheOthersOfItsQueuedMessage",
     "INSERT INTO sync_sent VALUES ('m1', 'local', 1);"
     "INSERT INTO sync_owed VALUES ('p9', 'm1'), ('p9', 'm3');"
     "INSERT INTO sync_outbox (id, kind, payload, recipients, state, created_at, meetings) VALUES "
     "(1, 1, x'00', '[\"p1\",\"p2\"]', 'queued', 1, '[\"m1\",\"m2\",\"m3\"]'), "
     "(2, 1, x'00', '[\"p3\"]', 'failed', 1, '[\"m1\",\"m10\"]'), "
     "(3, 1, x'00', '[\"p4\"]', 'queued', 1, '[\"m2\"]'), "
     "(4, 1, x'00', '[\"p5\"]', 'sent', 1, '[\"m1\"]');",
     "DELETE FROM meeting WHERE id = 'm1';",
     {{"SELECT group_concat(id) FROM sync_outbox", "3,4"},
      {"SELECT group_concat(peer || meetingId, ' ') FROM (SELECT * FROM sync_owed ORDER BY 1, 2)",
       "p1m2 p1m3 p2m2 p2m3 p9m3"}}},
    {"DeletedSentMeetingTakesItsSyncRowsAndParkedRows",
     "INSERT INTO sync_sent VALUES ('m1', 'local', 1);"
     "INSERT INTO segment (id, meetingId, source, startTime, endTime, createdAt) VALUES "
     "('g1', 'm1', 'system', 0, 1, 1), ('g2', 'm2', 'system', 0, 1, 1);"
     "INSERT INTO summary (id, meetingId, kind, createdAt) VALUES ('u1', 'm1', 'summary', 1);"
     "INSERT INTO note (id, meetingId, createdAt, updatedAt) VALUES ('n1', 'm1', 1, 1);"
     "INSERT INTO action_point (id, sourceMeetingId, description, createdAt, updatedAt) VALUES "
     "('ap1', 'm1', 'a', 1, 1), ('ap2', 'm2', 'b', 1, 1);"
     "INSERT INTO action_point_meeting VALUES ('ap2', 'm1', 1), ('ap2', 'm3', 1);"
     "INSERT INTO sync_row (tbl, pk, hashes, clocks) VALUES "
     "('meeting', 'm1', x'', ''), ('meeting', 'm2', x'', ''), ('segment', 'g1', x'', ''), "
     "('segment', 'g2', x'', ''), ('summary', 'u1', x'', ''), ('note', 'n1', x'', ''), "
     "('action_point', 'ap1', x'', ''), ('action_point', 'ap2', x'', ''), "
     "('meeting_participant', 'm1|s1', x'', ''), ('meeting_removed_speaker', 'm1|s2', x'', ''), "
     "('meeting_tag', 'm1|t1', x'', ''), ('meeting_tag', 'm10|t1', x'', ''), "
     "('meeting_participant', 'm2|s1', x'', ''), ('action_point_meeting', 'ap2|m1', x'', ''), "
     "('action_point_meeting', 'ap2|m3', x'', '');"
     "INSERT INTO sync_pending_row (id, sender, tbl, pk, row_json, parked_at) VALUES "
     "(1, 'p', 'meeting', 'm1', '{}', 1), "
     "(2, 'p', 'segment', 'gx', '{\"fields\":{\"meetingId\":{\"v\":\"m1\"}}}', 1), "
     "(3, 'p', 'action_point', 'ax', '{\"fields\":{\"sourceMeetingId\":{\"v\":\"m1\"}}}', 1), "
     "(4, 'p', 'segment', 'gy', '{\"fields\":{\"meetingId\":{\"v\":\"m2\"}}}', 1), "
     "(5, 'p', 'segment', 'gz', 'not json', 1), (6, 'p', 'meeting', 'm2', '{}', 1);",
     "DELETE FROM meeting WHERE id = 'm1';",
     {{"SELECT group_concat(tbl || ':' || pk, ' ') FROM (SELECT * FROM sync_row ORDER BY 1, 2)",
       "action_point:ap2 action_point_meeting:ap2|m3 meeting:m2 meeting_participant:m2|s1 "
       "meeting_tag:m10|t1 segment:g2"},
      {"SELECT group_concat(id) FROM sync_pending_row", "4,5,6"}}},
    {"RedactingALineDropsQueuedMessagesOfItsMeeting",
     "INSERT INTO segment (id, meetingId, source, startTime, endTime, createdAt) VALUES "
     "('g1', 'm1', 'system', 0, 1, 1);"
     "INSERT INTO sync_outbox (id, kind, payload, recipients, state, created_at, meetings) VALUES "
     "(1, 1, x'00', '[\"p1\"]', 'queued', 1, '[\"m1\",\"m2\"]'), "
     "(2, 1, x'00', '[\"p2\"]', 'failed', 1, '[\"m1\",\"m3\"]'), "
     "(3, 1, x'00', '[\"p3\"]', 'queued', 1, '[\"m2\"]');",
     "UPDATE segment SET redacted = 1 WHERE id = 'g1';",
     {{"SELECT group_concat(id) FROM sync_outbox", "3"},
      {"SELECT group_concat(peer || meetingId, ' ') FROM (SELECT * FROM sync_owed ORDER BY 1, 2)",
       "p1m1 p1m2"}}},
    {"RedactingAnAlreadyRedactedLineDoesNothing",
     "INSERT INTO segment (id, meetingId, source, startTime, endTime, createdAt, redacted) VALUES "
     "('g1', 'm1', 'system', 0, 1, 1, 1);"
     "INSERT INTO sync_outbox (kind, payload, recipients, state, created_at, meetings) "
     "VALUES (1, x'00', '[\"p1\"]', 'queued', 1, '[\"m1\"]');",
     "UPDATE segment SET redacted = 1 WHERE id = 'g1';",
     {{"SELECT count(*) FROM sync_outbox", "1"}, {"SELECT count(*) FROM sync_owed", "0"}}},
    {"DeletedSentDictationOwesOthersOfQueuedAndFailedMessages",
     "INSERT INTO dictation (id, text, createdAt, durationMs, wordCount) VALUES "
     "('d1', 'a', 1, 1, 1), ('d9', 'b', 1, 1, 1);"
     "INSERT INTO sync_dictation_sent VALUES ('d1', 'local', 1);"
     "INSERT INTO sync_dirty (kind, id) VALUES ('dictation', 'd1'), ('dictation', 'd9');"
     "INSERT INTO sync_owed_dictation VALUES ('p9', 'd1');"
     "INSERT INTO sync_row VALUES ('dictation', 'd1', x'', ''), ('dictation', 'd9', x'', '');"
     "INSERT INTO sync_outbox (id, kind, payload, recipients, state, created_at, dictations) "
     "VALUES "
     "(1, 2, x'00', '[\"p1\"]', 'failed', 1, '[\"d1\",\"d2\"]'), "
     "(2, 2, x'00', '[\"p1\",\"p2\"]', 'queued', 1, '[\"d3\",\"d1\"]'), "
     "(3, 2, x'00', '[\"p3\"]', 'queued', 1, '[\"d9\"]');",
     "DELETE FROM dictation WHERE id = 'd1';",
     {{"SELECT group_concat(id) FROM sync_outbox", "3"},
      {"SELECT group_concat(peer || dictationId, ' ') FROM "
       "(SELECT * FROM sync_owed_dictation ORDER BY 1, 2)",
       "p1d2 p1d3 p2d3"},
      {"SELECT group_concat(id) FROM sync_dirty", "d9"},
      {"SELECT group_concat(pk) FROM sync_row", "d9"}}},
    {"NeverSentDictationKeepsItsMessages",
     "INSERT INTO dictation (id, text, createdAt, durationMs, wordCount) VALUES "
     "('d1', 'a', 1, 1, 1);"
     "INSERT INTO sync_dirty (kind, id) VALUES ('dictation', 'd1');"
     "INSERT INTO sync_outbox (kind, payload, recipients, state, created_at, dictations) "
     "VALUES (2, x'00', '[\"p1\"]', 'queued', 1, '[\"d1\",\"d2\"]');",
     "DELETE FROM dictation WHERE id = 'd1';",
     {{"SELECT (SELECT count(*) FROM sync_outbox), (SELECT count(*) FROM sync_owed_dictation), "
       "(SELECT count(*) FROM sync_dirty)",
       "1|0|1"}}},
    {"RemarkingADirtyObjectKeepsOneRow",
     "INSERT INTO sync_dirty (kind, id) VALUES ('meeting', 'm1');",
     "INSERT INTO sync_dirty (kind, id) VALUES ('meeting', 'm1') "
     "ON CONFLICT (kind, id) DO UPDATE SET gen = gen + 1;",
     {{"SELECT kind, id, gen FROM sync_dirty", "meeting|m1|2"}}},
    {"LockChangesRecordAppliedChannelsAndClearHints",
     "INSERT INTO meeting_copied (meetingId, hintLocked) VALUES ('m1', 3);",
     "UPDATE meeting SET micLocked = 1 WHERE id = 'm1';"
     "UPDATE meeting SET micLocked = 1, title = 'same lock' WHERE id = 'm1';"
     "UPDATE meeting SET micLocked = 1 WHERE id = 'm2';",
     {{"SELECT locksApplied, hintLocked FROM meeting_copied", "1|2"}}},
    {"BothLocksChangingAtOnce",
     "INSERT INTO meeting_copied (meetingId, hintLocked) VALUES "
     "('m1', 3);",
     "UPDATE meeting SET micLocked = 1, systemLocked = 1 WHERE id = 'm1';"
     "UPDATE meeting SET systemLocked = 0 WHERE id = 'm1';",
     {{"SELECT locksApplied, hintLocked FROM meeting_copied", "3|0"}}},
};

// This suite has its own instantiation, so its titles need to be unique only within kEffects.
// ValuesIn takes the elements from the array itself, so a new case needs an entry there and
// nothing here.
INSTANTIATE_TEST_SUITE_P(DeletesAndTriggers, LibrarySchemaEffect, ::testing::ValuesIn(kEffects),
                         [](const auto& info) { return std::string(info.param.title); });

// The insight marks carry the wall-clock time; a NULL there would fail every
// statement that fires them, since markedAt is NOT NULL.
class LibrarySchemaInsightMarks : public MigratedLibrary {
protected:
  // The marks of the meetings, as "id@'now'" when stamped within [since, now].
  std::string marks(double since) {
    // Meetings are joined by one space in id order, giving "m1@now m2@now" for two fresh marks and
    // an empty string when the table is empty. Every row of insight_dirty is listed, so a mark on
    // an unexpected meeting fails the comparison too.
    std::string out;
    // split returns strings that own their text. That matters because the result of db.rows is a
    // temporary that may be gone before the loop body runs, so views into it would dangle.
    for (const auto& row : split(db.rows("SELECT meetingId, typeof(markedAt), markedAt FROM "
                                         "insight_dirty ORDER BY meetingId"))) {
      // A row looks like "m1|real|1700000000.5": the first bar ends the id, the second ends the
      // type name, and the rest is the time. This works because neither the meeting ids used here
      // nor SQLite's type names contain a bar.
      const auto bar = row.find('|');
      const auto bar2 = row.find('|', bar + 1);
      // std::stod throws when the text does not start with a number, so a NULL time would end the
      // test with an exception and not show up as an old mark.
      const double at = std::stod(row.substr(bar2 + 1));
      // The type is checked apart from the value, since a time stored as an integer or as text
      // would still parse as a number. The stamp must lie between the moment the test noted and
      // the present, with 10 ms of slack at both ends for rounding between the stamp and the clock
      // read here.
      const bool fresh = row.substr(bar + 1, bar2 - bar - 1) == "real" && at >= since - 0.01 &&
                         at <= now_seconds() + 0.01;
      // "@old" stands for every mark that is not fresh, including one with the wrong type or a
      // time in the future, so it does not by itself say that the stamp is too early.
      out += (out.empty() ? "" : " ") + row.substr(0, bar) + (fresh ? "@now" : "@old");
    }
    return out;
  }
  // Splits the text of db.rows into its rows. Empty input gives an empty list and not one empty
  // entry, which lets marks return "" when nothing is marked.
  static std::vector<std::string> split(const std::string& rows) {
    std::vector<std::string> out;
    // The condition only turns away empty input and does not change while the loop runs; the break
    // below is what ends it.
    for (std::size_t start = 0; !rows.empty();) {
      const auto end = rows.find(';', start);
      // For the last row end is npos, and the oversized length is cut by substr to the rest of the
      // string. With "a;b" the first pass takes "a" and the second, starting at 2, takes "b".
      out.push_back(rows.substr(start, end - start));
      // This must come before start is moved on: npos + 1 wraps to 0, and the loop would start
      // over from the first row without end.
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return out;
  }
  // The id is fixed, so a test can call this once. The insert itself marks m1, which is why tests
  // about a later write clear or age the marks after calling it.
  void insert_line() {
    db.exec("INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt) "
            "VALUES ('g1', 'm1', 'system', 'hello', 0, 1, 1)");
  }
};

TEST_F(LibrarySchemaInsightMarks, InsertingALineMarksItsMeetingNow) {
  // The clock is read before the write, so that the stamp cannot be earlier than the lower bound
  // by more than rounding.
  const double before = now_seconds();
  insert_line();
  EXPECT_EQ(marks(before), "m1@now");
}

TEST_F(LibrarySchemaInsightMarks, ChangesToOneMeetingKeepOneMarkWithTheLastTime) {
  insert_line();
  // The mark is aged, not deleted, so that the update below meets an existing row. If the trigger
  // kept the first time, marks would report "m1@old"; a second row for m1 would show up as a
  // second entry.
  db.exec("UPDATE insight_dirty SET markedAt = 5.0");
  const double before = now_seconds();
  db.exec("UPDATE segment SET text = 'hello again' WHERE id = 'g1'");
  EXPECT_EQ(marks(before), "m1@now");
}

TEST_F(LibrarySchemaInsightMarks, MovingALineMarksBothMeetings) {
  insert_line();
  // Without this the mark left by the insert would already put m1 in the list, and the test could
  // not tell whether the move marks the meeting the line came from.
  db.exec("DELETE FROM insight_dirty");
  const double before = now_seconds();
  db.exec("UPDATE segment SET meetingId = 'm2' WHERE id = 'g1'");
  EXPECT_EQ(marks(before), "m1@now m2@now");
}

TEST_F(LibrarySchemaInsightMarks, DeletingALineMarksItsMeeting) {
  insert_line();
  // Removes the mark of the insert, so that "m1@now" can only come from the delete.
  db.exec("DELETE FROM insight_dirty");
  const double before = now_seconds();
  db.exec("DELETE FROM segment WHERE id = 'g1'");
  EXPECT_EQ(marks(before), "m1@now");
}

TEST_F(LibrarySchemaInsightMarks, ColumnsOutsideTheListMarkNothing) {
  insert_line();
  db.exec("DELETE FROM insight_dirty");
  // These columns are written on a line and a meeting that do exist, so an empty result means that
  // the triggers passed over the columns and not that the updates matched no rows.
  db.exec("UPDATE segment SET important = 1, confidence = 0.5 WHERE id = 'g1';"
          "UPDATE meeting SET title = 'Renamed', humanNotes = 'x' WHERE id = 'm1';");
  // The lower bound plays no part here: any mark, fresh or old, would make the string non-empty.
  EXPECT_EQ(marks(0), "");
}

// No line is inserted, so both marks come from the meeting rows themselves. The exact result also
// shows that seeding the meetings left no marks behind, since m1 and m10 are absent.
TEST_F(LibrarySchemaInsightMarks, MeetingStateChangeMarksTheMeeting) {
  const double before = now_seconds();
  db.exec("UPDATE meeting SET state = 'ended', endedAt = 9 WHERE id = 'm2';"
          "UPDATE meeting SET contentKind = 'import' WHERE id = 'm3';");
  EXPECT_EQ(marks(before), "m2@now m3@now");
}

// The line totals per speaker and meeting must equal a count of the lines
// themselves after every kind of write, the foreign keys' own included.
struct StatWrite {
  const char* title;
  // The action has to leave at least one line with a speaker, because the test also requires a
  // non-empty recount.
  const char* action;
};

// Holds the two queries whose results must match. They return the same columns in the same order,
// so their text can be compared directly; a change to one needs the same change in the other.
class LibrarySchemaSpeakerStats : public MigratedLibrary {
protected:
  static constexpr const char* kStats =
      "SELECT speakerId, meetingId, segmentCount, speakingDurationMs FROM speaker_meeting_stat "
      "ORDER BY speakerId, meetingId";
  // Each line is cut to whole milliseconds before the sum, so the triggers must cut per line as
  // well, or the totals would drift apart by fractions. A speaker and meeting without lines form
  // no group here, so a total that falls to zero lines must lose its row and not stay behind with
  // a count of 0.
  static constexpr const char* kRecount =
      "SELECT speakerId, meetingId, COUNT(*), "
      "COALESCE(SUM(CAST((endTime - startTime) * 1000 AS INTEGER)), 0) FROM segment "
      "WHERE speakerId IS NOT NULL GROUP BY speakerId, meetingId ORDER BY speakerId, meetingId";
};

TEST_F(LibrarySchemaSpeakerStats, InsertedLinesAreTotalledInWholeMilliseconds) {
  db.exec("INSERT INTO segment (id, meetingId, speakerId, source, text, startTime, endTime, "
          "createdAt) VALUES ('g1', 'm1', 's1', 'system', 'a', 0, 1.9996, 1), "
          "('g2', 'm1', 's1', 'system', 'b', 10, 10.5, 1), "
          "('g3', 'm1', NULL, 'system', 'c', 0, 1, 1)");
  // The first line lasts 1999.6 ms and counts as 1999, the second adds 500, which makes 2499. The
  // line without a speaker belongs to no total.
  EXPECT_EQ(db.rows(kStats), "s1|m1|2|2499");
}

// A separate fixture keeps the test with fixed numbers above out of the parameter runs, while both
// share the queries.
class LibrarySchemaSpeakerStatWrites : public LibrarySchemaSpeakerStats,
                                       public ::testing::WithParamInterface<StatWrite> {};

TEST_P(LibrarySchemaSpeakerStatWrites, StayEqualToACountOfTheLines) {
  // Before the action the totals are 2 lines and 3249 ms (1999 + 1250) for s1 in m1, 1 line and
  // 1000 ms for s2 in m1, and 1 line and 4000 ms for s1 in m2. Line g5 has no speaker, so it gives
  // the actions a line to attribute for the first time.
  db.exec("INSERT INTO segment (id, meetingId, speakerId, source, text, startTime, endTime, "
          "createdAt) VALUES ('g1', 'm1', 's1', 'system', 'a', 0, 1.9996, 1), "
          "('g2', 'm1', 's1', 'system', 'b', 2, 3.25, 1), "
          "('g3', 'm1', 's2', 'system', 'c', 0, 1, 1), "
          "('g4', 'm2', 's1', 'system', 'd', 0, 4, 1), "
          "('g5', 'm2', NULL, 'system', 'e', 0, 2, 1)");
  db.exec(GetParam().action);
  // The expected side is computed from the lines after the action, so a new write can be added to
  // the table without working out its totals by hand.
  EXPECT_EQ(db.rows(kStats), db.rows(kRecount));
  // Two empty results would be equal as well; this makes sure that the comparison above had rows
  // to compare.
  EXPECT_NE(db.rows(kRecount), "");
}

// Some writes reach the lines indirectly. Deleting s1 makes the foreign key set speakerId to NULL,
// and that inner update has to adjust the totals too. The upsert finds g3 already present and
// takes its update branch, changing meeting, speaker and end time in one statement: s2 loses its
// row for m1, and s1 in m2 goes to 2 lines and 11000 ms. Rewriting the same values must neither
// add nor subtract. Retiming g2 gives 7500.1 ms, cut to 7500, so s1 in m1 comes to 9499 ms.
const StatWrite kStatWrites[] = {
    {"MoveOneLine", "UPDATE segment SET speakerId = 's2' WHERE id = 'g1'"},
    {"MoveEveryLineOfASpeaker", "UPDATE segment SET speakerId = 's2' WHERE speakerId = 's1'"},
    {"AttributeAnUnassignedLine", "UPDATE segment SET speakerId = 's2' WHERE id = 'g5'"},
    {"UnassignLines", "UPDATE segment SET speakerId = NULL WHERE meetingId = 'm1'"},
    {"RetimeALine", "UPDATE segment SET startTime = 1.5, endTime = 9.0001 WHERE id = 'g2'"},
    {"MoveALineToAnotherMeeting", "UPDATE segment SET meetingId = 'm3' WHERE id = 'g4'"},
    {"RewriteTheSameValues", "UPDATE segment SET speakerId = speakerId, text = 'x'"},
    {"DeleteALine", "DELETE FROM segment WHERE id = 'g3'"},
    {"DeleteASpeaker", "DELETE FROM speaker WHERE id = 's1'"},
    {"DeleteAMeeting", "DELETE FROM meeting WHERE id = 'm1'"},
    {"UpsertALine",
     "INSERT INTO segment (id, meetingId, speakerId, source, text, startTime, endTime, createdAt) "
     "VALUES ('g3', 'm2', 's1', 'system', 'c', 0, 7, 1) ON CONFLICT (id) DO UPDATE SET "
     "meetingId = excluded.meetingId, speakerId = excluded.speakerId, endTime = excluded.endTime"},
};

// Each write runs as a test of its own on a newly built file, so the rows changed by one action
// never reach the next and the order of the table does not matter.
INSTANTIATE_TEST_SUITE_P(Writes, LibrarySchemaSpeakerStatWrites, ::testing::ValuesIn(kStatWrites),
                         [](const auto& info) { return std::string(info.param.title); });

} // namespace
} // namespace vorma::app::database

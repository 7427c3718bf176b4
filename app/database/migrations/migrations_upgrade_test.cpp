// Files written by older versions: the database is stopped before one migration,
// given the rows that version could hold, and then brought up to date; each data
// fix must leave exactly its documented result.
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/database/migrations/testing/test_db.h"

namespace vorma::app::database {
namespace {

using testing::TestDb;

// One query and the text it must give. Columns are joined by '|' and rows by ';', and a null reads
// NULL while an empty string reads as nothing: "m-ek1|1|" ends in an empty calendarId,
// "m-google|NULL|NULL" in a null one. Reals keep their decimal point, so 5.0 and 5 are different
// results.
struct Check {
  // May use the shorthands of `expand`, and needs an ORDER BY wherever several rows can come back,
  // since the comparison is on the whole joined text.
  const char* query;
  // Compared as it stands: `expand` is not applied to it, so a migration's own stamp is written as
  // the word now.
  const char* expected;
};

// Describes one old file and what must become of it. The rows go in through the schema of the
// older version, so `setup` may name only columns that existed before `stop_before`, while the
// checks read the schema reached at the end of the run.
struct UpgradeCase {
  // Used as the test's name, so it must be unique among the cases and hold only letters, digits
  // and underscores.
  const char* title;
  const char* stop_before; // first migration the older version lacks
  const char* setup;       // rows the older version wrote
  // Run in order against the same database after the migrations are done.
  std::vector<Check> checks;
  // Needed when a later migration would hide the result. The v8 case on microphone defaults reads
  // `micDefaultSpeakerId`, but v20 drops that column, so the case stops before v9. The default of
  // null lets the other cases leave the field out.
  const char* run_until = nullptr; // stop again before this one; all when null
};

// Shorthands in the cases' SQL: USER is the user's speaker id; STAMP(column)
// reads 'now' for a time a migration stamped itself (whole seconds, within two
// minutes of the clock) and the value otherwise.
std::string expand(std::string sql) {
  // Resuming at the position just replaced is fine, because the inserted text holds `isUser` but
  // never the capitals USER, and the search is case-sensitive. The capitals are replaced wherever
  // they occur, even inside a quoted value, so test data must not contain them.
  for (auto at = sql.find("USER"); at != std::string::npos; at = sql.find("USER", at))
    sql.replace(at, 4, "(SELECT id FROM speaker WHERE isUser = 1)");
  // Runs after the USER pass. The inserted CASE expression contains no "STAMP(", so every round
  // leaves one fewer and the loop ends.
  for (auto at = sql.find("STAMP("); at != std::string::npos; at = sql.find("STAMP(", at)) {
    // Takes the first closing parenthesis, so the argument must be a plain column name and not a
    // call such as round(x).
    const auto close = sql.find(')', at);
    // Skips the six characters of "STAMP(". For "STAMP(addedAt)" at position 0 the parenthesis
    // closes at 13, which gives a column of 13 - 0 - 6 = 7 characters.
    const std::string column = sql.substr(at + 6, close - at - 6);
    // Two conditions must hold for 'now': a whole number of seconds and less than 120 seconds from
    // SQLite's clock. A value from the setup such as 5.0 is whole but decades away, so it comes
    // back as 5.0. That lets one check tell a row the migration added from a row it had to keep,
    // as in "m1|1|NULL|5.0;m2|1|mic|now".
    sql.replace(at, close + 1 - at,
                "CASE WHEN " + column + " = round(" + column + ") AND abs(" + column +
                    " - unixepoch('now')) < 120 THEN 'now' ELSE " + column + " END");
  }
  return sql;
}

// Most cases put rows the fix must change beside close neighbours it must leave. For v53 a note
// time of exactly 100000000000 stays as it is, while 100000000001 counts as milliseconds and
// becomes 100000000.001. For v33 the length of the clip decides, not its duration: 700000 bytes
// are cut to 640000 and the duration is set to 10.0, while a clip of exactly 640000 bytes keeps
// its 10.5. Keep such boundary rows when changing a case, since they fix where each rule begins.
const UpgradeCase kCases[] = {
    {"V70NotesWhatTheTickAndGatheringMustLookAt",
     "v70-sync-change-tracking",
     "INSERT INTO meeting (id, startedAt) VALUES ('m-sent', 1.0), ('m-new', 2.0);"
     "INSERT INTO sync_sent (meetingId, origin, at) VALUES ('m-sent', 'aa', 1), ('m-gone', 'aa', "
     "1);"
     "INSERT INTO dictation (id, text, createdAt, durationMs, wordCount) VALUES "
     "('d-sent', 'x', 1, 1, 1), ('d-new', 'x', 1, 1, 1);"
     "INSERT INTO sync_dictation_sent (dictationId, origin, at) VALUES ('d-sent', 'aa', 1);",
     // Every meeting offered before is read whole once; the never offered wait in sync_unsent.
     {{"SELECT meetingId FROM sync_reread_meeting ORDER BY 1", "m-gone;m-sent"},
      {"SELECT kind, id FROM sync_unsent ORDER BY 1, 2", "dictation|d-new;meeting|m-new"},
      {"SELECT count(*) FROM sync_changed_row", "0"}}},
    {"V68StoresConferencingProvidersAsCommaText",
     "v68-conferencing-providers-text",
     "INSERT INTO meeting (id, startedAt, conferencingProviders) VALUES "
     "('m-json', 1.0, '[\"zoom\",\"meet\",\"zoom\"]'), ('m-padded', 2.0, '[\" teams \", 4, "
     "\"\"]'), "
     "('m-empty', 3.0, '[]'), ('m-text', 4.0, 'meet,zoom'), ('m-one', 5.0, 'zoom'), "
     "('m-none', 6.0, NULL), ('m-object', 7.0, '{\"a\":1}');",
     {{"SELECT id, quote(conferencingProviders) FROM meeting ORDER BY startedAt",
       "m-json|'meet,zoom';m-padded|'teams';m-empty|NULL;m-text|'meet,zoom';m-one|'zoom';"
       "m-none|NULL;m-object|'{\"a\":1}'"}}},

    {"V4CopiesLegacyEmbeddingsIntoSlotZero",
     "v4-voice-references",
     "INSERT INTO speaker (id, label, embedding) VALUES ('s-a', 'Ann', x'0102'), "
     "('s-b', 'Bob', NULL);",
     {{"SELECT speakerId, slot, hex(embedding), audioClip IS NULL, duration, typeof(createdAt), "
       "STAMP(createdAt) FROM voice_reference",
       "s-a|0|0102|1|0.0|real|now"}}},

    {"V8PointsEventKitMeetingsAtOneNewConnection",
     "v8-post-v0.9.2-schema",
     "INSERT INTO meeting (id, startedAt, calendarSource, calendarEventId) VALUES "
     "('m-ek1', 1.0, 'eventKit', 'e1'), ('m-ek2', 2.0, 'eventKit', 'e2'), "
     "('m-google', 3.0, 'google', 'e3'), ('m-plain', 4.0, NULL, NULL);",
     {{"SELECT providerKind, accountId, accountLabel, status, typeof(createdAt), "
       "STAMP(createdAt), STAMP(updatedAt), lastSyncedAt FROM calendar_connection",
       "eventKit|NULL|NULL|connected|real|now|now|NULL"},
      {"SELECT m.id, m.calendarConnectionId = c.id, m.calendarId FROM meeting m "
       "LEFT JOIN calendar_connection c ON c.providerKind = 'eventKit' ORDER BY m.id",
       "m-ek1|1|;m-ek2|1|;m-google|NULL|NULL;m-plain|NULL|NULL"}}},

    {"V8AddsNoConnectionWithoutEventKitMeetings",
     "v8-post-v0.9.2-schema",
     "INSERT INTO meeting (id, startedAt, calendarSource, calendarEventId) VALUES "
     "('m-google', 3.0, 'google', 'e3');",
     {{"SELECT count(*) FROM calendar_connection", "0"},
      {"SELECT calendarConnectionId, calendarId FROM meeting", "NULL|NULL"}}},

    {"V8DerivesAssignmentKindsFromManualAssignment",
     "v8-post-v0.9.2-schema",
     "INSERT INTO meeting (id, startedAt) VALUES ('m1', 1.0);"
     "INSERT INTO speaker (id) VALUES ('s-a');"
     "INSERT INTO segment (id, meetingId, speakerId, source, startTime, endTime, createdAt, "
     "manualAssignment) VALUES "
     "('g-manual', 'm1', 's-a', 'system', 0, 1, 1, 1), "
     "('g-matched', 'm1', 's-a', 'system', 1, 2, 1, 0), "
     "('g-none', 'm1', NULL, 'system', 2, 3, 1, 0);",
     {{"SELECT id, assignmentKind FROM segment ORDER BY id",
       "g-manual|manual;g-matched|matched;g-none|NULL"}}},

    {"V8MakesTheUserEveryMeetingsMicrophoneDefault",
     "v8-post-v0.9.2-schema",
     "INSERT INTO meeting (id, startedAt) VALUES ('m1', 1.0), ('m2', 2.0);",
     {{"SELECT id, micDefaultSpeakerId = USER, systemDefaultSpeakerId, micMatching FROM meeting "
       "ORDER BY id",
       "m1|1|NULL|0;m2|1|NULL|0"},
      {"SELECT label, isUser FROM speaker", "You|1"}},
     "v9-historical-isuser-attribution"},

    {"V9GivesTheUserHistoricalMicrophoneLines",
     "v9-historical-isuser-attribution",
     "INSERT INTO speaker (id, label) VALUES ('s-o', 'Other');"
     "INSERT INTO meeting (id, startedAt) VALUES ('m1', 1.0), ('m2', 2.0);"
     "UPDATE meeting SET micDefaultSpeakerId = 's-o' WHERE id = 'm2';"
     "INSERT INTO meeting_participant (meetingId, speakerId, addedAt) VALUES ('m1', USER, 5.0);"
     "INSERT INTO segment (id, meetingId, speakerId, source, startTime, endTime, createdAt, "
     "assignmentKind) VALUES "
     "('g1-unassigned', 'm1', NULL, 'microphone', 0, 1, 1, NULL), "
     "('g2-manual', 'm1', 's-o', 'microphone', 1, 2, 1, 'manual'), "
     "('g3-matched', 'm1', 's-o', 'microphone', 2, 3, 1, 'matched'), "
     "('g4-system', 'm1', 's-o', 'system', 3, 4, 1, 'matched'), "
     "('g5-other-default', 'm2', NULL, 'microphone', 0, 1, 1, NULL);",
     {{"SELECT meetingId, speakerId = USER, channel, STAMP(addedAt) FROM meeting_participant "
       "ORDER BY meetingId",
       "m1|1|NULL|5.0;m2|1|mic|now"},
      {"SELECT id, speakerId = USER, assignmentKind FROM segment ORDER BY id",
       "g1-unassigned|1|default;g2-manual|0|manual;g3-matched|1|default;g4-system|0|matched;"
       "g5-other-default|NULL|NULL"}},
     "v10-recurring-series-id"},

    {"V12DropsTheWeakestOfThreeSamples",
     "v12-trim-overloaded-voice-refs",
     "INSERT INTO speaker (id) VALUES ('a'), ('b'), ('c'), ('d'), ('e');"
     "INSERT INTO voice_reference (speakerId, slot, embedding, audioClip, duration, createdAt) "
     "VALUES "
     "('a', 0, x'00', x'01', 12.0, 1), ('a', 1, x'00', NULL, 20.0, 1), "
     "('a', 2, x'00', NULL, 3.0, 1), "
     "('b', 0, x'00', x'01', 10.0, 1), ('b', 1, x'00', x'01', 9.0, 1), "
     "('b', 2, x'00', x'01', 12.0, 1), "
     "('c', 0, x'00', x'01', 10.0, 1), ('c', 1, x'00', x'01', 12.0, 1), "
     "('c', 2, x'00', x'01', 5.0, 1), "
     "('d', 0, x'00', NULL, 1.0, 1), ('d', 1, x'00', NULL, 1.0, 1), "
     "('e', 0, x'00', x'01', 6.0, 1), ('e', 1, x'00', x'01', 6.0, 1), "
     "('e', 2, x'00', x'01', 6.0, 1);",
     {{"SELECT speakerId || slot FROM voice_reference ORDER BY speakerId, slot",
       "a0;a1;b0;b1;b2;c0;c1;d0;d1;e1;e2"}}},

    {"V20TurnsDefaultSpeakersIntoLockedChannelParticipants",
     "v20-per-channel-speaker-lock",
     "INSERT INTO speaker (id) VALUES ('s-a'), ('s-b');"
     "INSERT INTO meeting (id, startedAt, micDefaultSpeakerId, systemDefaultSpeakerId) VALUES "
     "('m-a', 1, 's-a', NULL), ('m-b', 2, USER, NULL), ('m-c', 3, NULL, 's-b'), "
     "('m-d', 4, NULL, NULL);"
     "INSERT INTO meeting_participant (meetingId, speakerId, addedAt) VALUES ('m-c', 's-b', 7.0);",
     {{"SELECT id, micLocked, systemLocked FROM meeting ORDER BY id",
       "m-a|1|0;m-b|0|0;m-c|0|1;m-d|0|0"},
      {"SELECT meetingId, speakerId, channel, STAMP(addedAt) FROM meeting_participant "
       "ORDER BY meetingId",
       "m-a|s-a|mic|now;m-c|s-b|system|7.0"},
      {"SELECT count(*) FROM pragma_table_info('meeting') WHERE name LIKE '%DefaultSpeakerId'",
       "0"}}},

    {"V20LocksNoMicrophoneWithoutAUserSpeaker",
     "v20-per-channel-speaker-lock",
     "INSERT INTO speaker (id) VALUES ('s-a');"
     "INSERT INTO meeting (id, startedAt, micDefaultSpeakerId) VALUES ('m-a', 1, 's-a');"
     "UPDATE speaker SET isUser = 0;",
     {{"SELECT micLocked, systemLocked FROM meeting", "0|0"},
      {"SELECT count(*) FROM meeting_participant", "0"}}},

    {"V21ClearsManualMarksOfLinesWithoutSpeaker",
     "v21-meeting-removed-speaker",
     "INSERT INTO meeting (id, startedAt) VALUES ('m1', 1.0);"
     "INSERT INTO speaker (id) VALUES ('s-a');"
     "INSERT INTO segment (id, meetingId, speakerId, source, startTime, endTime, createdAt, "
     "manualAssignment, assignmentKind) VALUES "
     "('g-orphan', 'm1', NULL, 'system', 0, 1, 1, 1, 'manual'), "
     "('g-kept', 'm1', 's-a', 'system', 1, 2, 1, 1, 'manual');",
     {{"SELECT id, manualAssignment, assignmentKind FROM segment ORDER BY id",
       "g-kept|1|manual;g-orphan|0|NULL"}}},

    {"V23KeepsLinesAndAcceptsLockedAfterwards",
     "v23-locked-assignment-kind",
     "INSERT INTO meeting (id, startedAt) VALUES ('m1', 1.0);"
     "INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt, "
     "assignmentKind) VALUES ('g1', 'm1', 'system', 'hello there', 0, 1, 1, 'default');",
     {{"SELECT id, assignmentKind, text FROM segment", "g1|default|hello there"},
      {"SELECT rowid FROM segment_fts WHERE segment_fts MATCH 'hello'", "1"}}},

    {"V28MarksExistingSamplesReviewed",
     "v28-voice-ref-reviewed-at",
     "INSERT INTO speaker (id) VALUES ('s-a');"
     "INSERT INTO voice_reference (speakerId, slot, embedding, audioClip, duration, createdAt) "
     "VALUES ('s-a', 0, x'00', x'01', 9.0, 5.5), ('s-a', 1, x'00', NULL, 9.0, 6.5);",
     {{"SELECT slot, reviewedAt FROM voice_reference ORDER BY slot", "0|5.5;1|6.5"}}},

    {"V30MarksOnlyCliplessUnreviewedSamples",
     "v30-clipless-refs-reviewed",
     "INSERT INTO speaker (id) VALUES ('s-a');"
     "INSERT INTO voice_reference (speakerId, slot, embedding, audioClip, duration, createdAt, "
     "reviewedAt) VALUES ('s-a', 0, x'00', NULL, 9.0, 5.5, NULL), "
     "('s-a', 1, x'00', x'01', 9.0, 6.5, NULL), ('s-a', 2, x'00', NULL, 9.0, 7.5, 9.0);",
     {{"SELECT slot, reviewedAt FROM voice_reference ORDER BY slot", "0|5.5;1|NULL;2|9.0"}}},

    {"V32MarksImportedMeetingsAsImports",
     "v32-content-provenance",
     "INSERT INTO meeting (id, startedAt, source) VALUES ('m-i', 1, 'imported'), "
     "('m-a', 2, 'auto-detected'), ('m-m', 3, 'manual');",
     {{"SELECT id, contentKind FROM meeting ORDER BY id", "m-a|meeting;m-i|import;m-m|meeting"}}},

    {"V33CutsLongClipsToTenSeconds",
     "v33-trim-legacy-voice-ref-clips",
     "INSERT INTO speaker (id) VALUES ('s-a');"
     "INSERT INTO voice_reference (speakerId, slot, embedding, audioClip, duration, createdAt) "
     "VALUES ('s-a', 0, x'00', randomblob(700000), 11.5, 1), "
     "('s-a', 1, x'00', zeroblob(640000), 10.5, 1), ('s-a', 2, x'00', NULL, 3.0, 1);"
     "CREATE TEMP TABLE original AS SELECT slot, substr(audioClip, 1, 640000) AS head "
     "FROM voice_reference;",
     {{"SELECT slot, length(audioClip), typeof(audioClip), duration FROM voice_reference "
       "ORDER BY slot",
       "0|640000|blob|10.0;1|640000|blob|10.5;2|NULL|null|3.0"},
      {"SELECT count(*) FROM voice_reference v JOIN original o USING (slot) "
       "WHERE v.audioClip = o.head",
       "2"}}},

    {"V36CopiesTheWindowOfScheduledMeetings",
     "v36-scheduled-window",
     "INSERT INTO meeting (id, startedAt, endedAt, state, title) VALUES "
     "('m-s1', 100, 200, 'scheduled', 'Standup'), "
     "('m-s2', 300, NULL, 'scheduled', 'New recording'), "
     "('m-e', 400, 500, 'ended', 'Review');",
     {{"SELECT id, scheduledStartAt, scheduledEndAt, scheduledTitle FROM meeting ORDER BY id",
       "m-e|NULL|NULL|NULL;m-s1|100.0|200.0|Standup;m-s2|300.0|NULL|NULL"}}},

    {"V37KeepsOnlyTitlesTheUserGave",
     "v37-human-title",
     "INSERT INTO meeting (id, startedAt, title, calendarEventId, scheduledTitle) VALUES "
     "('a-calendar-same', 1, 'Plan', 'e1', 'Plan'), "
     "('b-calendar-renamed', 2, 'Renamed', 'e2', 'Plan'), "
     "('c-calendar-placeholder', 3, 'New recording', 'e3', 'Plan'), "
     "('d-placeholder', 4, 'New recording', NULL, NULL), "
     "('e-plain', 5, 'My talk', NULL, NULL), "
     "('f-event-without-title', 6, 'New recording', 'e4', NULL), "
     "('g-untitled', 7, NULL, NULL, NULL), "
     "('h-title-matches-unlinked', 8, 'Plan', NULL, 'Plan');",
     {{"SELECT id, humanTitle FROM meeting ORDER BY id",
       "a-calendar-same|NULL;b-calendar-renamed|Renamed;c-calendar-placeholder|New recording;"
       "d-placeholder|NULL;e-plain|My talk;f-event-without-title|NULL;g-untitled|NULL;"
       "h-title-matches-unlinked|Plan"}}},

    {"V50ForgetsSpeakerSyncState",
     "v50-sync-without-speakers",
     "INSERT INTO sync_row VALUES ('meeting', 'm1', x'00', '{}'), ('speaker', 's1', x'00', '{}');"
     "INSERT INTO sync_pending_row (sender, tbl, pk, row_json, parked_at) "
     "VALUES ('p', 'segment', 'g1', '{}', 1);"
     "INSERT INTO sync_alias VALUES ('speaker', 'r1', 'l1'), ('meeting', 'r2', 'l2');"
     "INSERT INTO sync_dirty (kind, id) VALUES ('speaker', 's1'), ('meeting', 'm1');",
     {{"SELECT (SELECT count(*) FROM sync_row), (SELECT count(*) FROM sync_pending_row)", "0|0"},
      {"SELECT kind, remote_id FROM sync_alias", "meeting|r2"},
      {"SELECT kind, id, gen FROM sync_dirty", "meeting|m1|1"}}},

    {"V53TurnsMillisecondNoteTimesIntoSeconds",
     "v53-note-author",
     "INSERT INTO meeting (id, startedAt) VALUES ('m1', 1.0);"
     "INSERT INTO note (id, meetingId, createdAt, updatedAt) VALUES "
     "('n-ms', 'm1', 1700000000000, 1700000005000), "
     "('n-s', 'm1', 1700000000.5, 100000000000), "
     "('n-mixed', 'm1', 1700000000, 1700000009000), "
     "('n-edge', 'm1', 100000000000, 100000000001);",
     {{"SELECT id, createdAt, updatedAt, author FROM note ORDER BY id",
       "n-edge|100000000000.0|100000000.001|NULL;n-mixed|1700000000.0|1700000009.0|NULL;"
       "n-ms|1700000000.0|1700000005.0|NULL;n-s|1700000000.5|100000000000.0|NULL"}}},

    {"V57IndexesExistingLinesForStemmedSearch",
     "v57-segment-stem-fts",
     "INSERT INTO meeting (id, startedAt) VALUES ('m1', 1.0);"
     "INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt) VALUES "
     "('g1', 'm1', 'system', 'we were running meetings', 0, 1, 1), "
     "('g2', 'm1', 'system', 'unrelated words', 1, 2, 1);",
     {{"SELECT s.id FROM segment_stem_fts f JOIN segment s ON s.rowid = f.rowid "
       "WHERE segment_stem_fts MATCH 'run meeting'",
       "g1"}}},

    {"V65TotalsTheExistingLinesPerSpeakerAndMeeting",
     "v65-speaker-meeting-stats",
     "INSERT INTO meeting (id, startedAt) VALUES ('m1', 1.0), ('m2', 2.0);"
     "INSERT INTO speaker (id, label) VALUES ('s1', 'Ann'), ('s2', 'Bob');"
     "INSERT INTO segment (id, meetingId, speakerId, source, text, startTime, endTime, createdAt) "
     "VALUES ('g1', 'm1', 's1', 'system', 'a', 0, 1.9996, 1), "
     "('g2', 'm1', 's1', 'system', 'b', 2, 2.5, 1), "
     "('g3', 'm2', 's1', 'system', 'c', 4, 4, 1), "
     "('g4', 'm2', 's2', 'system', 'd', 0, 3, 1), "
     "('g5', 'm2', NULL, 'system', 'e', 0, 3, 1);",
     {{"SELECT speakerId, meetingId, segmentCount, speakingDurationMs FROM speaker_meeting_stat "
       "ORDER BY speakerId, meetingId",
       "s1|m1|2|2499;s1|m2|1|0;s2|m2|1|3000"}}},

    {"V72LeavesTheLineIndexesMergesToThePool",
     "v72-stepped-line-index-merges",
     "INSERT INTO meeting (id, startedAt) VALUES ('m1', 1.0);"
     "INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt) VALUES "
     "('g1', 'm1', 'system', 'we were running meetings', 0, 1, 1);",
     {{"SELECT (SELECT v FROM segment_fts_config WHERE k = 'automerge') || '|' || "
       "(SELECT v FROM segment_stem_fts_config WHERE k = 'automerge')",
       "0|0"},
      {"SELECT s.id FROM segment_fts f JOIN segment s ON s.rowid = f.rowid "
       "WHERE segment_fts MATCH 'running'",
       "g1"}}},

    // Lines stored before the character index are in it; the pool merges it.
    {"V73IndexesStoredLinesPerCharacter",
     "v73-line-character-index",
     "INSERT INTO meeting (id, startedAt) VALUES ('m1', 1.0);"
     "INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt) VALUES "
     "('g1', 'm1', 'system', '我们下周五发布测试版。', 0, 1, 1), "
     "('g2', 'm1', 'system', 'plain words', 1, 2, 1), "
     "('g3', 'm1', 'system', 'สวัสดีครับ', 2, 3, 1);",
     {{"SELECT v FROM segment_char_fts_config WHERE k = 'automerge'", "0"},
      {"SELECT group_concat(s.id) FROM segment_char_fts f JOIN segment s ON s.rowid = f.rowid "
       "WHERE segment_char_fts MATCH '\"试 版\" OR \"ค ร ั บ\"'",
       "g1,g3"},
      {"SELECT count(*) FROM segment_char_fts", "2"}}},

    // The index's triggers split lines in levels; what they stored stays.
    {"V74ReplacesTheCharacterIndexTriggersAndKeepsTheIndex",
     "v74-linear-line-character-split",
     "INSERT INTO meeting (id, startedAt) VALUES ('m1', 1.0);"
     "INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt) VALUES "
     "('g1', 'm1', 'system', '测试版', 0, 1, 1), "
     "('g2', 'm1', 'system', 'plain words', 1, 2, 1);",
     {{"SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE type = 'trigger' "
       "AND name LIKE 'segment_char_fts_a_' AND sql LIKE '%MATERIALIZED%' ORDER BY name)",
       "segment_char_fts_ai,segment_char_fts_au"},
      {"SELECT count(*) FROM sqlite_master WHERE name LIKE 'segment_char_fts_a_'", "3"},
      {"SELECT rowid, text FROM segment_char_fts", "1| 测  试  版 "}}},
};

// Adds nothing to the gtest base; it only gives the parameterised test a suite name. Each case
// builds its own database inside the test, so cases cannot affect each other.
class MigrationUpgrade : public ::testing::TestWithParam<UpgradeCase> {};

// Carries one old file through the upgrade. In the v12 case each speaker starts with up to three
// samples. Speaker a loses slot 2, the 3.0 second one without a clip, but keeps the 20.0 second
// one that has none either; c loses its 5.0 second clip; b keeps clips of 10.0, 9.0 and 12.0; d
// has only two and loses nothing; e has three equal ones and loses the lowest slot. The joined
// result is "a0;a1;b0;b1;b2;c0;c1;d0;d1;e1;e2".
TEST_P(MigrationUpgrade, DataFixGivesItsResult) {
  const UpgradeCase& c = GetParam();
  TestDb db;
  // The rows must go in between the two runs: earlier, their tables may not exist yet; later, the
  // migration under test would already have passed and would never see them.
  db.migrate_before(c.stop_before);
  // Expanded at this point because USER becomes a subquery on the speaker table, which the
  // migrations so far have created. In a case that stops before v8 there may be no user speaker
  // yet.
  db.exec(expand(c.setup));
  // Without `run_until` all later migrations also run over these rows, so the expected text is
  // what survives to the current schema and not just the state right after one fix.
  if (c.run_until != nullptr)
    db.migrate_before(c.run_until);
  else
    db.migrate_all();
  // The query is added to the message because a case can hold several. An example of a traced
  // value: in the v65 case lines of 0 to 1.9996 and 2 to 2.5 seconds give 1999.6 and 500 ms, and
  // the expected 2499 shows that fractions are cut off, as rounding would give 2500. The line from
  // 4 to 4 still counts as a segment with 0 ms, and the line without a speaker appears in no row.
  for (const auto& check : c.checks)
    EXPECT_EQ(db.rows(expand(check.query)), check.expected) << check.query;
}

// Names each test after its case's title, so a failure shows which upgrade broke instead of an
// index into the table.
INSTANTIATE_TEST_SUITE_P(FromOlderVersions, MigrationUpgrade, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.title); });

// cN is the code point of the id's N-th character.
int expected_colour(const std::string& id) {
  // The powers of 31 from 0 to 4. Since 31 leaves 15, or -1, when divided by 16, the weights act
  // as +1, -1, +1, -1, +1 for the result. That makes a check by hand easy: "abcde" gives 97 - 98 +
  // 99 - 100 + 101 = 99, and 99 mod 16 is 3.
  const long long weights[] = {1, 31, 961, 29791, 923521};
  long long sum = 0;
  // Only the first five characters count, and a shorter id simply adds fewer terms: "ab" gives 97
  // + 98 * 31 = 3135.
  for (std::size_t i = 0; i < 5 && i < id.size(); ++i)
    sum += static_cast<unsigned char>(id[i]) * weights[i];
  // Moves the remainder from 0..15 to the colours 1..16. For "ab" 3135 mod 16 is 15, which gives
  // 16, the top of the range.
  return 1 + static_cast<int>(sum % 16);
}

// Works out the colours a second time in C++ and compares them with what the migration's SQL
// stored. The ids cover exactly five characters, a full UUID, a repeated letter and one shorter
// than five.
TEST(MigrationUpgradeV8, ColoursEverySpeakerFromItsIdIncludingTheNewUser) {
  TestDb db;
  db.migrate_before("v8-post-v0.9.2-schema");
  // Only ids are given, since the colours must come from the migration.
  db.exec("INSERT INTO speaker (id) VALUES ('abcde'), ('0f8fad5b-d9cb-469f-a165-70867728950e'), "
          "('zzzzzzzz'), ('ab');");
  db.migrate_all();
  // Rowid order is insertion order, so the four older speakers come first and the user, whom the
  // migration adds, comes last. A null colour would turn the whole joined value into null and
  // break the comparison.
  const std::string rows = db.rows("SELECT id || '=' || color FROM speaker ORDER BY rowid");
  std::string expected;
  // Each of these entries ends in ';' because the user's entry always follows; that one is added
  // below without a separator, just as `rows` leaves none after the last row.
  for (const std::string id : {"abcde", "0f8fad5b-d9cb-469f-a165-70867728950e", "zzzzzzzz", "ab"})
    expected += id + "=" + std::to_string(expected_colour(id)) + ";";
  // The user's id is random, so its expected colour can only be worked out after the run.
  const std::string user = db.rows("SELECT id FROM speaker WHERE isUser = 1");
  EXPECT_TRUE(std::regex_match(
      user, std::regex("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")));
  expected += user + "=" + std::to_string(expected_colour(user));
  EXPECT_EQ(rows, expected);
  // Ties the helper to a number worked out by hand, so that the comparison above does not rest on
  // the helper alone.
  EXPECT_EQ(expected_colour("abcde"), 4); // 96352995 mod 16 = 3
  // A null colour would not be counted here, as NOT BETWEEN on null is not true; the row
  // comparison above catches that case.
  EXPECT_EQ(db.rows("SELECT count(*) FROM speaker WHERE color NOT BETWEEN 1 AND 16"), "0");
}

} // namespace
} // namespace vorma::app::database

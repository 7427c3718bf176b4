// Migrations v13 to v37: attribution detail on lines, action points, dictation,
// per-channel speaker locks, screenshots, speaker groups, voice-sample
// provenance, imported content, summary recipes and the title columns.
// Released scripts never change: a file written by any version replays the rest.
#include "app/database/migrations/migration_list.h"

namespace vorma::app::database::migration_scripts {
namespace {

// Carries a database in the v12 shape onward, mixing plain column additions with steps that
// rewrite stored rows. Where a new column has a meaning for old data, the same script fills it
// right after adding it, so the two statements cannot be swapped. Several steps depend on earlier
// ones: v20 turns the default speakers from v8 into participants and locks before dropping their
// columns, v30 completes the marking begun in v28, and v37 compares titles with those saved by
// v36. The list at the end fixes that order.
constexpr std::string_view kV13EmbeddingWindowAmbiguity = R"sql(
ALTER TABLE segment ADD COLUMN embeddingWindowStartSec INTEGER;
ALTER TABLE segment ADD COLUMN embeddingWindowLenSec INTEGER;
ALTER TABLE segment ADD COLUMN embeddingAmbiguous INTEGER NOT NULL DEFAULT 0;
ALTER TABLE voice_reference ADD COLUMN ambiguous INTEGER NOT NULL DEFAULT 0;
)sql";

// The values are discarded, not carried over. SQLite refuses to drop a column that an index,
// trigger or view still uses; these two, added in v8, have none.
constexpr std::string_view kV14DropMatchingToggleColumns = R"sql(
ALTER TABLE meeting DROP COLUMN micMatching;
ALTER TABLE meeting DROP COLUMN systemMatching;
)sql";

// An action point belongs to its source meeting and may be linked to others. If A comes from
// meeting 1 and is linked to meeting 2, deleting 2 removes just the link, while deleting 1 removes
// A and then its links. Deleting the assignee's speaker clears assigneeSpeakerId but leaves
// assigneeNameRaw. The link table has its own index on meetingId because its key starts with
// actionPointId and cannot serve a search by meeting.
constexpr std::string_view kV15ActionPoints = R"sql(
CREATE TABLE IF NOT EXISTS action_point (
  id TEXT PRIMARY KEY NOT NULL,
  sourceMeetingId TEXT NOT NULL REFERENCES meeting(id) ON DELETE CASCADE,
  description TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'open',
  assigneeSpeakerId TEXT REFERENCES speaker(id) ON DELETE SET NULL,
  assigneeNameRaw TEXT,
  createdBy TEXT NOT NULL DEFAULT 'user',
  createdAt REAL NOT NULL,
  updatedAt REAL NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_action_point_source ON action_point(sourceMeetingId);
CREATE INDEX IF NOT EXISTS idx_action_point_assignee ON action_point(assigneeSpeakerId);
CREATE TABLE IF NOT EXISTS action_point_meeting (
  actionPointId TEXT NOT NULL REFERENCES action_point(id) ON DELETE CASCADE,
  meetingId TEXT NOT NULL REFERENCES meeting(id) ON DELETE CASCADE,
  linkedAt REAL NOT NULL,
  PRIMARY KEY (actionPointId, meetingId)
);
CREATE INDEX IF NOT EXISTS idx_action_point_meeting_meeting ON action_point_meeting(meetingId);
)sql";

// NULL means no language was stored, which is the case for lines that predate the column.
constexpr std::string_view kV16SegmentLanguage = R"sql(
ALTER TABLE segment ADD COLUMN language TEXT;
)sql";

// Dictations refer to no meeting or speaker, so deleting those leaves them untouched. The duration
// is a whole number of milliseconds, unlike the REAL duration of voice samples. No column has a
// default, so an insert must supply all five values.
constexpr std::string_view kV17Dictation = R"sql(
CREATE TABLE IF NOT EXISTS dictation (
  id TEXT PRIMARY KEY NOT NULL,
  text TEXT NOT NULL,
  createdAt REAL NOT NULL,
  durationMs INTEGER NOT NULL,
  wordCount INTEGER NOT NULL
);
)sql";

// The cleaned text sits beside the original instead of replacing it. Existing dictations hold NULL
// here, so a reader needs text to fall back on.
constexpr std::string_view kV18DictationCleanup = R"sql(
ALTER TABLE dictation ADD COLUMN cleanedText TEXT;
)sql";

// Both columns are optional, and dictations stored earlier keep NULL in them because nothing
// records the answer afterwards.
constexpr std::string_view kV19DictationProvenance = R"sql(
ALTER TABLE dictation ADD COLUMN targetApp TEXT;
ALTER TABLE dictation ADD COLUMN refinedWith TEXT;
)sql";

// A meeting's default speakers become participants tied to their channel, and
// the channel is locked to them; the user's own microphone default is no lock.
// With no user's speaker the comparison is NULL and no microphone default counts.
constexpr std::string_view kV20PerChannelSpeakerLock = R"sql(
ALTER TABLE meeting ADD COLUMN micLocked INTEGER NOT NULL DEFAULT 0;
ALTER TABLE meeting ADD COLUMN systemLocked INTEGER NOT NULL DEFAULT 0;
INSERT INTO meeting_participant (meetingId, speakerId, addedAt, channel)
  SELECT id, micDefaultSpeakerId, unixepoch('now'), 'mic' FROM meeting
  WHERE micDefaultSpeakerId IS NOT NULL
    AND micDefaultSpeakerId <> (SELECT id FROM speaker WHERE isUser = 1)
  ON CONFLICT DO NOTHING;
UPDATE meeting_participant SET channel = 'mic'
  WHERE EXISTS (
    SELECT 1 FROM meeting
    WHERE meeting.id = meeting_participant.meetingId
      AND meeting.micDefaultSpeakerId = meeting_participant.speakerId
      AND meeting.micDefaultSpeakerId <> (SELECT id FROM speaker WHERE isUser = 1));
INSERT INTO meeting_participant (meetingId, speakerId, addedAt, channel)
  SELECT id, systemDefaultSpeakerId, unixepoch('now'), 'system' FROM meeting
  WHERE systemDefaultSpeakerId IS NOT NULL
  ON CONFLICT DO NOTHING;
UPDATE meeting_participant SET channel = 'system'
  WHERE EXISTS (
    SELECT 1 FROM meeting
    WHERE meeting.id = meeting_participant.meetingId
      AND meeting.systemDefaultSpeakerId = meeting_participant.speakerId);
UPDATE meeting SET micLocked = 1
  WHERE micDefaultSpeakerId IS NOT NULL
    AND micDefaultSpeakerId <> (SELECT id FROM speaker WHERE isUser = 1)
    AND EXISTS (
      SELECT 1 FROM meeting_participant
      WHERE meeting_participant.meetingId = meeting.id
        AND meeting_participant.speakerId = meeting.micDefaultSpeakerId
        AND meeting_participant.channel = 'mic');
UPDATE meeting SET systemLocked = 1
  WHERE systemDefaultSpeakerId IS NOT NULL
    AND EXISTS (
      SELECT 1 FROM meeting_participant
      WHERE meeting_participant.meetingId = meeting.id
        AND meeting_participant.speakerId = meeting.systemDefaultSpeakerId
        AND meeting_participant.channel = 'system');
ALTER TABLE meeting DROP COLUMN micDefaultSpeakerId;
ALTER TABLE meeting DROP COLUMN systemDefaultSpeakerId;
)sql";

// Deleting a speaker sets speakerId to NULL on its lines but leaves their manual mark behind. The
// update clears such marks: a line with no speaker, manualAssignment 1 and kind 'manual' ends with
// 0 and NULL. Both columns must change together, since either one left behind would still present
// the line as assigned by hand. Lines that do have a speaker are not touched.
constexpr std::string_view kV21MeetingRemovedSpeaker = R"sql(
CREATE TABLE meeting_removed_speaker (
  meetingId TEXT NOT NULL REFERENCES meeting(id) ON DELETE CASCADE,
  speakerId TEXT NOT NULL REFERENCES speaker(id) ON DELETE CASCADE,
  removedAt REAL NOT NULL,
  PRIMARY KEY (meetingId, speakerId)
);
UPDATE segment SET manualAssignment = 0, assignmentKind = NULL
  WHERE speakerId IS NULL AND manualAssignment = 1;
)sql";

// Older lines have NULL in all three columns. Deleting the runner-up speaker clears only the id,
// so a margin can remain without a runner-up; check runnerUpSpeakerId before using it.
constexpr std::string_view kV22SegmentConfidenceRunnerUp = R"sql(
ALTER TABLE segment ADD COLUMN confidence REAL;
ALTER TABLE segment ADD COLUMN runnerUpSpeakerId TEXT REFERENCES speaker(id) ON DELETE SET NULL;
ALTER TABLE segment ADD COLUMN runnerUpMargin REAL;
)sql";

// Widens the CHECK in place: rebuilding `segment` would renumber its rowids
// under both full-text indexes. The temporary table's CHECK fails the migration
// when the stored text did not hold the three-value list to widen.
constexpr std::string_view kV23LockedAssignmentKind = R"sql(
PRAGMA writable_schema = ON;
UPDATE sqlite_master
  SET sql = replace(sql, 'IN (''manual'', ''matched'', ''default'')',
                         'IN (''manual'', ''matched'', ''default'', ''locked'')')
  WHERE type = 'table' AND name = 'segment';
PRAGMA writable_schema = RESET;
CREATE TEMP TABLE _v23_widened (ok INTEGER NOT NULL CHECK (ok = 1));
INSERT INTO _v23_widened (ok) VALUES (
  CASE WHEN (SELECT instr(sql, '''locked''') FROM sqlite_master
             WHERE type = 'table' AND name = 'segment') > 0
       THEN 1 ELSE 0 END);
DROP TABLE _v23_widened;
)sql";

// Existing meetings read as 0.
constexpr std::string_view kV24MeetingKeepAudio = R"sql(
ALTER TABLE meeting ADD COLUMN keepAudio INTEGER NOT NULL DEFAULT 0;
)sql";

// The full-text table names its column `text` while the content table calls it
// ocrText: the index serves matching and rowids, values are read from screenshot.
constexpr std::string_view kV25Screenshots = R"sql(
DROP TRIGGER IF EXISTS screenshot_fts_ai;
DROP TRIGGER IF EXISTS screenshot_fts_ad;
DROP TRIGGER IF EXISTS screenshot_fts_au;
DROP TABLE IF EXISTS screenshot_fts;
DROP TABLE IF EXISTS screenshot;
CREATE TABLE screenshot (
  id TEXT PRIMARY KEY NOT NULL,
  meetingId TEXT NOT NULL REFERENCES meeting(id) ON DELETE CASCADE,
  segmentId TEXT REFERENCES segment(id) ON DELETE SET NULL,
  startTime REAL NOT NULL,
  width INTEGER NOT NULL,
  height INTEGER NOT NULL,
  createdAt REAL NOT NULL,
  ocrText TEXT
);
CREATE INDEX IF NOT EXISTS idx_screenshot_meetingId ON screenshot(meetingId);
CREATE INDEX IF NOT EXISTS idx_screenshot_segmentId ON screenshot(segmentId);
CREATE VIRTUAL TABLE screenshot_fts USING fts5(text, content='screenshot', content_rowid='rowid');
CREATE TRIGGER screenshot_fts_ai AFTER INSERT ON screenshot BEGIN
  INSERT INTO screenshot_fts (rowid, text) VALUES (NEW.rowid, NEW.ocrText);
END;
CREATE TRIGGER screenshot_fts_ad AFTER DELETE ON screenshot BEGIN
  INSERT INTO screenshot_fts (screenshot_fts, rowid, text) VALUES ('delete', OLD.rowid, OLD.ocrText);
END;
CREATE TRIGGER screenshot_fts_au AFTER UPDATE OF ocrText ON screenshot BEGIN
  INSERT INTO screenshot_fts (screenshot_fts, rowid, text) VALUES ('delete', OLD.rowid, OLD.ocrText);
  INSERT INTO screenshot_fts (rowid, text) VALUES (NEW.rowid, NEW.ocrText);
END;
)sql";

// Group names are unique regardless of ASCII case, so 'Team' and 'team' collide. A hue of 0 is
// accepted and 360 is refused. Deleting a group removes its memberships and terms but not the
// speakers. The index by speaker is needed because the membership key starts with groupId. Terms
// have no unique rule, so one text may be stored twice, even within a group.
constexpr std::string_view kV26SpeakerGroups = R"sql(
CREATE TABLE speaker_group (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL UNIQUE COLLATE NOCASE,
  hue INTEGER NOT NULL CHECK (hue >= 0 AND hue < 360),
  createdAt REAL NOT NULL
);
CREATE TABLE speaker_group_member (
  groupId TEXT NOT NULL REFERENCES speaker_group(id) ON DELETE CASCADE,
  speakerId TEXT NOT NULL REFERENCES speaker(id) ON DELETE CASCADE,
  addedAt REAL NOT NULL,
  PRIMARY KEY (groupId, speakerId)
);
CREATE INDEX speaker_group_member_by_group ON speaker_group_member(groupId);
CREATE INDEX speaker_group_member_by_speaker ON speaker_group_member(speakerId);
CREATE TABLE speaker_group_vocab_term (
  id INTEGER PRIMARY KEY,
  groupId TEXT NOT NULL REFERENCES speaker_group(id) ON DELETE CASCADE,
  text TEXT NOT NULL,
  createdAt REAL NOT NULL
);
CREATE INDEX speaker_group_vocab_by_group ON speaker_group_vocab_term(groupId);
)sql";

// A voice sample outlives the recording it came from: deleting the meeting or line only clears the
// reference. With foreign keys on, SQLite accepts an added REFERENCES column only if its default
// is NULL, so existing samples start with no known origin.
constexpr std::string_view kV27VoiceReferenceProvenance = R"sql(
ALTER TABLE voice_reference ADD COLUMN meetingId TEXT REFERENCES meeting(id) ON DELETE SET NULL;
ALTER TABLE voice_reference ADD COLUMN segmentId TEXT REFERENCES segment(id) ON DELETE SET NULL;
ALTER TABLE voice_reference ADD COLUMN source TEXT;
)sql";

// Samples already stored count as reviewed at the moment they were created. createdAt is never
// NULL, so after the update no row has a NULL reviewedAt, and a NULL found later belongs to a
// sample added afterwards.
constexpr std::string_view kV28VoiceRefReviewedAt = R"sql(
ALTER TABLE voice_reference ADD COLUMN reviewedAt REAL;
UPDATE voice_reference SET reviewedAt = createdAt;
)sql";

// A NULL time means the line was not dismissed, so no separate flag is needed. The verdict has no
// CHECK, so a new value needs no schema change, unlike assignmentKind, whose list v23 had to
// widen.
constexpr std::string_view kV29IdentifyDismissVerdict = R"sql(
ALTER TABLE segment ADD COLUMN identifyDismissedAt REAL;
ALTER TABLE segment ADD COLUMN identifyVerdict TEXT;
)sql";

// Marks samples without a clip as reviewed; those with a clip keep their NULL. Run directly after
// v28 in one upgrade it matches nothing, since v28 has just filled each row. It matters for
// samples added between the two steps.
constexpr std::string_view kV30CliplessRefsReviewed = R"sql(
UPDATE voice_reference SET reviewedAt = createdAt WHERE reviewedAt IS NULL AND audioClip IS NULL;
)sql";

// The profile's name is stored next to its id, so a summary can still show it without looking the
// profile up. The id is plain text with no foreign key.
constexpr std::string_view kV31SummaryProvenance = R"sql(
ALTER TABLE summary ADD COLUMN generatedByProfileId TEXT;
ALTER TABLE summary ADD COLUMN generatedByProfileName TEXT;
)sql";

// The default labels existing rows 'meeting' first, and the update then corrects the imported
// ones. The two columns use different words: source 'imported' becomes contentKind 'import'. File
// details of earlier imports stay NULL.
constexpr std::string_view kV32ContentProvenance = R"sql(
ALTER TABLE meeting ADD COLUMN contentKind TEXT NOT NULL DEFAULT 'meeting';
ALTER TABLE meeting ADD COLUMN sourceFilename TEXT;
ALTER TABLE meeting ADD COLUMN sourceSizeBytes INTEGER;
ALTER TABLE meeting ADD COLUMN sourceSampleRate INTEGER;
UPDATE meeting SET contentKind = 'import' WHERE source = 'imported';
)sql";

// The limits pair 640000 bytes with 10 seconds, or 64000 bytes a second. On a BLOB, length and
// substr count bytes and substr starts at 1, so a clip of 960000 bytes keeps its first 640000 and
// its duration becomes 10.0. A clip of exactly 640000 bytes is left alone, as is a sample without
// a clip, whose length is NULL. The embedding is not recomputed.
constexpr std::string_view kV33TrimLegacyVoiceRefClips = R"sql(
UPDATE voice_reference SET audioClip = substr(audioClip, 1, 640000), duration = 10.0
  WHERE length(audioClip) > 640000;
)sql";

// An alias is unique within its term, ignoring ASCII case: term 1 cannot hold both 'Foo' and
// 'foo', but terms 1 and 2 may each hold 'foo'. Aliases go when their term is deleted.
constexpr std::string_view kV34VocabularyTermAlias = R"sql(
CREATE TABLE vocabulary_term_alias (
  id INTEGER PRIMARY KEY,
  termId INTEGER NOT NULL REFERENCES vocabulary_term(id) ON DELETE CASCADE,
  text TEXT NOT NULL,
  createdAt REAL NOT NULL
);
CREATE UNIQUE INDEX idx_vocab_alias_term_text ON vocabulary_term_alias(termId, lower(text));
)sql";

// The meeting columns and the summary columns are separate, so changing the meeting's choice later
// does not alter what an existing summary says about its origin. Together with v31, a summary now
// stores id and name for both profile and prompt.
constexpr std::string_view kV35SummaryRecipe = R"sql(
ALTER TABLE meeting ADD COLUMN summaryProfileId TEXT;
ALTER TABLE meeting ADD COLUMN summaryPromptId TEXT;
ALTER TABLE summary ADD COLUMN generatedByPromptId TEXT;
ALTER TABLE summary ADD COLUMN generatedByPromptName TEXT;
)sql";

// Only meetings still in state 'scheduled' are filled in; for others the three columns stay NULL.
// nullif turns the placeholder title into NULL, so 'Standup' is saved as the scheduled title but
// 'New recording' is not. This affects v37: a scheduled calendar meeting called 'Standup' gets no
// humanTitle, while one no longer scheduled has nothing to compare with, falls back to the
// placeholder test and does get one.
constexpr std::string_view kV36ScheduledWindow = R"sql(
ALTER TABLE meeting ADD COLUMN scheduledStartAt REAL;
ALTER TABLE meeting ADD COLUMN scheduledEndAt REAL;
ALTER TABLE meeting ADD COLUMN scheduledTitle TEXT;
UPDATE meeting
  SET scheduledStartAt = startedAt, scheduledEndAt = endedAt,
      scheduledTitle = nullif(title, 'New recording')
  WHERE state = 'scheduled';
)sql";

// A title counts as the user's when it differs from the one it was given
// automatically: the scheduled title for calendar meetings, else the placeholder.
constexpr std::string_view kV37HumanTitle = R"sql(
ALTER TABLE meeting ADD COLUMN humanTitle TEXT;
UPDATE meeting SET humanTitle = title
  WHERE title IS NOT NULL
    AND CASE WHEN calendarEventId IS NOT NULL AND scheduledTitle IS NOT NULL
             THEN title <> scheduledTitle
             ELSE title <> 'New recording' END;
)sql";

// Order matters here as well: v23 edits the CHECK text that v8 wrote, and v37 reads the
// scheduledTitle that v36 adds. None of these scripts contains a marker to expand, so each entry
// refers directly to its constant.
constexpr Migration kMigrations[] = {
    {"v13-embedding-window-ambiguity", kV13EmbeddingWindowAmbiguity},
    {"v14-drop-matching-toggle-columns", kV14DropMatchingToggleColumns},
    {"v15-action-points", kV15ActionPoints},
    {"v16-segment-language", kV16SegmentLanguage},
    {"v17-dictation", kV17Dictation},
    {"v18-dictation-cleanup", kV18DictationCleanup},
    {"v19-dictation-provenance", kV19DictationProvenance},
    {"v20-per-channel-speaker-lock", kV20PerChannelSpeakerLock},
    {"v21-meeting-removed-speaker", kV21MeetingRemovedSpeaker},
    {"v22-segment-confidence-runner-up", kV22SegmentConfidenceRunnerUp},
    {"v23-locked-assignment-kind", kV23LockedAssignmentKind},
    {"v24-meeting-keep-audio", kV24MeetingKeepAudio},
    {"v25-screenshots", kV25Screenshots},
    {"v26-speaker-groups", kV26SpeakerGroups},
    {"v27-voice-reference-provenance", kV27VoiceReferenceProvenance},
    {"v28-voice-ref-reviewed-at", kV28VoiceRefReviewedAt},
    {"v29-identify-dismiss-verdict", kV29IdentifyDismissVerdict},
    {"v30-clipless-refs-reviewed", kV30CliplessRefsReviewed},
    {"v31-summary-provenance", kV31SummaryProvenance},
    {"v32-content-provenance", kV32ContentProvenance},
    {"v33-trim-legacy-voice-ref-clips", kV33TrimLegacyVoiceRefClips},
    {"v34-vocabulary-term-alias", kV34VocabularyTermAlias},
    {"v35-summary-recipe", kV35SummaryRecipe},
    {"v36-scheduled-window", kV36ScheduledWindow},
    {"v37-human-title", kV37HumanTitle},
};

} // namespace

// These steps assume the tables of v1 to v12, so this list must be applied after that one; v13
// already alters segment and voice_reference. The span refers to static data and stays valid for
// the whole run.
std::span<const Migration> v13_to_v37() { return kMigrations; }

} // namespace vorma::app::database::migration_scripts

// Migrations v38 to v64: the activity log, insight statistics and their marks,
// the sync tables and triggers, copied meetings, external meetings, the stemmed
// transcript index, the post-meeting queue, dictation sync and live calls.
// Released scripts never change: a file written by any version replays the rest.
#include "app/database/migrations/migration_list.h"
#include "app/database/migrations/sql_compose.h"

namespace vorma::app::database::migration_scripts {
namespace {

// Brings an existing library file forward one script at a time, each working on the tables that
// earlier ones left behind, and hands the scripts out as one ordered span. Besides adding columns
// and tables, the scripts install triggers, so later writes to meetings, lines and dictations keep
// the insight marks, the outbox and the stemmed index in step within the writer's own transaction.
// The `activity` table here has no foreign key on meetingId, so a log row outlives its meeting.
// Its index reads one kind newest first without a sort, id settling the order of rows that share a
// startedAt.
constexpr std::string_view kV38ActivityLog = R"sql(
CREATE TABLE activity (
  id INTEGER PRIMARY KEY,
  kind TEXT NOT NULL,
  startedAt REAL NOT NULL,
  reason TEXT NOT NULL,
  label TEXT NOT NULL,
  durationMs INTEGER NOT NULL,
  outcome TEXT NOT NULL,
  errorCode TEXT,
  meetingId TEXT,
  inputChars INTEGER,
  details TEXT,
  outputChars INTEGER,
  provider TEXT,
  model TEXT,
  dataFlow TEXT,
  contextTokens INTEGER,
  clientName TEXT,
  clientVersion TEXT
);
CREATE INDEX idx_activity_kind_started ON activity(kind, startedAt DESC, id DESC);
)sql";

// SQLite's ADD COLUMN has no IF NOT EXISTS form, so running this script a second time fails on a
// duplicate column; it relies on being applied once per file. Meetings already stored read NULL
// here.
constexpr std::string_view kV39MeetingAgentWorkspace = R"sql(
ALTER TABLE meeting ADD COLUMN agentWorkspaceId TEXT;
)sql";

// Without a default or NOT NULL the column has a third state: meetings stored before this script
// read NULL, which stays distinct from a stored 0. Readers have to handle NULL on its own rather
// than as a plain false.
constexpr std::string_view kV40MeetingAutoSummarize = R"sql(
ALTER TABLE meeting ADD COLUMN autoSummarize INTEGER;
)sql";

// SQLite accepts a NOT NULL column on a table that already has rows only with a non-null default,
// so the 0 is required here. Older meetings and inserts that omit the column read 0, while an
// insert that passes NULL explicitly fails.
constexpr std::string_view kV41SkipAutoRecord = R"sql(
ALTER TABLE meeting ADD COLUMN skipAutoRecord INTEGER NOT NULL DEFAULT 0;
)sql";

// (meetingId, speakerId) serves every lookup the index on meetingId alone did.
constexpr std::string_view kV42SegmentMeetingSpeakerIndex = R"sql(
CREATE INDEX IF NOT EXISTS idx_segment_meeting_speaker ON segment(meetingId, speakerId);
DROP INDEX IF EXISTS idx_segment_meetingId;
)sql";

// The schema does not fix the text's form, so files that ran this script may hold JSON arrays as
// well as comma text until v68 rewrites the arrays. There, ["zoom","meet","zoom"] loses its
// duplicate, is sorted and becomes meet,zoom, while a value that is not valid JSON, such as
// meet,zoom itself, is left as it is. NULL means no providers are stored.
constexpr std::string_view kV43ConferencingProviders = R"sql(
ALTER TABLE meeting ADD COLUMN conferencingProviders TEXT;
)sql";

// The marks tell the insights worker which meetings to compute again; a second
// mark of a meeting only moves its time.
constexpr std::string_view kV44Insights = R"sql(
CREATE TABLE IF NOT EXISTS insight_meeting (
  meetingId TEXT PRIMARY KEY,
  startedAt REAL NOT NULL,
  endedAt REAL NOT NULL,
  source TEXT NOT NULL,
  detectedApp TEXT,
  speakerCount INTEGER NOT NULL,
  wordCount INTEGER NOT NULL,
  speechSeconds REAL NOT NULL,
  unassignedSeconds REAL NOT NULL,
  questionCount INTEGER NOT NULL,
  frozen INTEGER NOT NULL DEFAULT 0,
  computedAt REAL NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_insight_meeting_started ON insight_meeting(startedAt);
CREATE TABLE IF NOT EXISTS insight_meeting_speaker (
  meetingId TEXT NOT NULL,
  speakerId TEXT NOT NULL,
  wordCount INTEGER NOT NULL,
  speechSeconds REAL NOT NULL,
  turnCount INTEGER NOT NULL,
  longestTurnSeconds REAL NOT NULL,
  questionCount INTEGER NOT NULL,
  answerCount INTEGER NOT NULL,
  timedWords INTEGER NOT NULL,
  timedSeconds REAL NOT NULL,
  PRIMARY KEY (meetingId, speakerId)
);
CREATE INDEX IF NOT EXISTS idx_insight_meeting_speaker_speaker
  ON insight_meeting_speaker(speakerId);
CREATE TABLE IF NOT EXISTS insight_dictation_bucket (
  slotStart INTEGER NOT NULL,
  targetApp TEXT NOT NULL DEFAULT '',
  lengthBucket INTEGER NOT NULL,
  dictationCount INTEGER NOT NULL,
  wordCount INTEGER NOT NULL,
  durationMs INTEGER NOT NULL,
  PRIMARY KEY (slotStart, targetApp, lengthBucket)
);
CREATE TABLE IF NOT EXISTS insight_dirty (
  meetingId TEXT PRIMARY KEY,
  markedAt REAL NOT NULL
);
CREATE TABLE IF NOT EXISTS insight_state (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TRIGGER IF NOT EXISTS insight_dirty_segment_ai AFTER INSERT ON segment BEGIN
  INSERT INTO insight_dirty (meetingId, markedAt) VALUES (NEW.meetingId, {now})
    ON CONFLICT (meetingId) DO UPDATE SET markedAt = excluded.markedAt;
END;
CREATE TRIGGER IF NOT EXISTS insight_dirty_segment_ad AFTER DELETE ON segment BEGIN
  INSERT INTO insight_dirty (meetingId, markedAt) VALUES (OLD.meetingId, {now})
    ON CONFLICT (meetingId) DO UPDATE SET markedAt = excluded.markedAt;
END;
CREATE TRIGGER IF NOT EXISTS insight_dirty_segment_au
  AFTER UPDATE OF text, speakerId, source, startTime, endTime, wordTimings, meetingId, redacted
  ON segment BEGIN
  INSERT INTO insight_dirty (meetingId, markedAt) VALUES (OLD.meetingId, {now})
    ON CONFLICT (meetingId) DO UPDATE SET markedAt = excluded.markedAt;
  INSERT INTO insight_dirty (meetingId, markedAt) VALUES (NEW.meetingId, {now})
    ON CONFLICT (meetingId) DO UPDATE SET markedAt = excluded.markedAt;
END;
CREATE TRIGGER IF NOT EXISTS insight_dirty_meeting_au
  AFTER UPDATE OF state, contentKind, startedAt, endedAt, meetingUrl, detectedApp
  ON meeting BEGIN
  INSERT INTO insight_dirty (meetingId, markedAt) VALUES (NEW.id, {now})
    ON CONFLICT (meetingId) DO UPDATE SET markedAt = excluded.markedAt;
END;
)sql";

// Meetings recorded earlier keep NULL in all four columns, so a missing cause is a normal value
// for readers. None of the four is in the column list of `insight_dirty_meeting_au` or of the sync
// triggers from v66 and v70, so writing them alone neither asks for new statistics nor marks the
// meeting for sync.
constexpr std::string_view kV45RecordingCauses = R"sql(
ALTER TABLE meeting ADD COLUMN startCause TEXT;
ALTER TABLE meeting ADD COLUMN stopCause TEXT;
ALTER TABLE meeting ADD COLUMN endApp TEXT;
ALTER TABLE meeting ADD COLUMN userLinkedAt REAL;
)sql";

// One scheduled row per calendar event; recorded rows may share the event.
constexpr std::string_view kV46CalendarEventScheduledUnique = R"sql(
DROP INDEX IF EXISTS idx_meeting_calendar_event;
CREATE UNIQUE INDEX idx_meeting_calendar_event
  ON meeting(calendarSource, calendarConnectionId, calendarId, calendarEventId)
  WHERE state = 'scheduled';
CREATE INDEX idx_meeting_calendar_event_any
  ON meeting(calendarSource, calendarConnectionId, calendarId, calendarEventId);
)sql";

// NULL is the value of lines stored before this script. The comparison is case-sensitive, so
// 'Flat' is refused along with any unknown name, and the whole statement fails with it; a new rule
// needs a migration that widens the check before code may store it. The column is absent from the
// update lists of the insight and sync triggers, so setting it alone marks nothing.
constexpr std::string_view kV47SegmentMatchRule = R"sql(
ALTER TABLE segment ADD COLUMN matchRule TEXT
  CHECK (matchRule IS NULL OR matchRule IN ('flat', 'margin', 'anchor'));
)sql";

// A deleted or redacted meeting must never leave in a message prepared before:
// such messages are dropped and the other meetings they carried are owed again.
// sync_meeting_deleted runs before the delete so the sub-selects still see the
// meeting's child rows. A parked row whose JSON is malformed is kept rather
// than failing the meeting's deletion.
constexpr std::string_view kV48Sync = R"sql(
CREATE TABLE sync_dirty (
  kind TEXT NOT NULL,
  id TEXT NOT NULL,
  gen INTEGER NOT NULL DEFAULT 1,
  PRIMARY KEY (kind, id)
);
CREATE TABLE sync_row (
  tbl TEXT NOT NULL,
  pk TEXT NOT NULL,
  hashes BLOB NOT NULL,
  clocks TEXT NOT NULL,
  PRIMARY KEY (tbl, pk)
);
CREATE TABLE sync_alias (
  kind TEXT NOT NULL,
  remote_id TEXT NOT NULL,
  local_id TEXT NOT NULL,
  PRIMARY KEY (kind, remote_id)
);
CREATE TABLE sync_outbox (
  id INTEGER PRIMARY KEY,
  kind INTEGER NOT NULL,
  payload BLOB NOT NULL,
  recipients TEXT NOT NULL,
  envelope_path TEXT,
  message_id TEXT,
  state TEXT NOT NULL,
  created_at REAL NOT NULL,
  meetings TEXT NOT NULL DEFAULT '[]'
);
CREATE TABLE sync_inbox (
  message_id TEXT PRIMARY KEY,
  sender TEXT NOT NULL,
  kind INTEGER NOT NULL,
  payload BLOB NOT NULL,
  state TEXT NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0,
  hold_reason TEXT,
  received_at REAL NOT NULL
);
CREATE TABLE sync_pending_row (
  id INTEGER PRIMARY KEY,
  sender TEXT NOT NULL,
  tbl TEXT NOT NULL,
  pk TEXT NOT NULL,
  row_json TEXT NOT NULL,
  parked_at REAL NOT NULL
);
CREATE INDEX sync_pending_row_sender ON sync_pending_row(sender);
CREATE TABLE sync_ledger (
  message_id TEXT PRIMARY KEY,
  applied_at REAL NOT NULL
);
CREATE TABLE sync_seq (
  peer TEXT NOT NULL,
  direction TEXT NOT NULL,
  n INTEGER NOT NULL,
  PRIMARY KEY (peer, direction)
);
CREATE TABLE sync_state (
  k TEXT PRIMARY KEY,
  v TEXT NOT NULL
);
CREATE TABLE sync_sent (
  meetingId TEXT PRIMARY KEY,
  origin TEXT NOT NULL,
  at REAL NOT NULL
);
CREATE TABLE sync_ready (
  meetingId TEXT PRIMARY KEY,
  at REAL NOT NULL
);
CREATE TABLE sync_owed (
  peer TEXT NOT NULL,
  meetingId TEXT NOT NULL,
  PRIMARY KEY (peer, meetingId)
);
CREATE TRIGGER sync_meeting_deleted BEFORE DELETE ON meeting
WHEN EXISTS (SELECT 1 FROM sync_sent WHERE meetingId = OLD.id)
BEGIN
  INSERT INTO sync_owed (peer, meetingId)
    SELECT recipient.value, carried.value
    FROM sync_outbox, json_each(sync_outbox.recipients) AS recipient,
         json_each(sync_outbox.meetings) AS carried
    WHERE sync_outbox.state = 'queued'
      AND EXISTS (SELECT 1 FROM json_each(sync_outbox.meetings) WHERE value = OLD.id)
      AND carried.value <> OLD.id
    ON CONFLICT DO NOTHING;
  DELETE FROM sync_outbox
    WHERE state IN ('queued', 'failed')
      AND EXISTS (SELECT 1 FROM json_each(sync_outbox.meetings) WHERE value = OLD.id);
  DELETE FROM sync_owed WHERE meetingId = OLD.id;
  DELETE FROM sync_pending_row
    WHERE (tbl = 'meeting' AND pk = OLD.id)
       OR CASE WHEN json_valid(row_json)
               THEN json_extract(row_json, '$.fields.meetingId.v') = OLD.id
                    OR json_extract(row_json, '$.fields.sourceMeetingId.v') = OLD.id
               ELSE 0 END;
  DELETE FROM sync_row WHERE tbl = 'meeting' AND pk = OLD.id;
  DELETE FROM sync_row
    WHERE tbl = 'segment' AND pk IN (SELECT id FROM segment WHERE meetingId = OLD.id);
  DELETE FROM sync_row
    WHERE tbl = 'summary' AND pk IN (SELECT id FROM summary WHERE meetingId = OLD.id);
  DELETE FROM sync_row
    WHERE tbl = 'note' AND pk IN (SELECT id FROM note WHERE meetingId = OLD.id);
  DELETE FROM sync_row
    WHERE tbl = 'action_point'
      AND pk IN (SELECT id FROM action_point WHERE sourceMeetingId = OLD.id);
  DELETE FROM sync_row
    WHERE tbl IN ('meeting_participant', 'meeting_removed_speaker', 'meeting_tag')
      AND pk >= OLD.id || '|' AND pk < OLD.id || '}';
  DELETE FROM sync_row
    WHERE tbl = 'action_point_meeting'
      AND pk IN (SELECT actionPointId || '|' || OLD.id FROM action_point_meeting
                 WHERE meetingId = OLD.id);
END;
CREATE TRIGGER sync_segment_redacted AFTER UPDATE OF redacted ON segment
WHEN NEW.redacted = 1 AND OLD.redacted = 0
BEGIN
  INSERT INTO sync_owed (peer, meetingId)
    SELECT recipient.value, carried.value
    FROM sync_outbox, json_each(sync_outbox.recipients) AS recipient,
         json_each(sync_outbox.meetings) AS carried
    WHERE sync_outbox.state = 'queued'
      AND EXISTS (SELECT 1 FROM json_each(sync_outbox.meetings) WHERE value = NEW.meetingId)
    ON CONFLICT DO NOTHING;
  DELETE FROM sync_outbox
    WHERE state IN ('queued', 'failed')
      AND EXISTS (SELECT 1 FROM json_each(sync_outbox.meetings) WHERE value = NEW.meetingId);
END;
)sql";

// A writer with any value other than these two has to store NULL, or its whole insert or update
// fails. Unlike most columns added to `meeting` here, this one is in the update lists of v66 and
// v70, so changing it on a meeting already offered to sync marks that meeting and its row for the
// next gathering.
constexpr std::string_view kV49MeetingRecordedOn = R"sql(
ALTER TABLE meeting ADD COLUMN recordedOn TEXT
  CHECK (recordedOn IS NULL OR recordedOn IN ('phone', 'watch'));
)sql";

// Speakers stop travelling between devices: their sync state goes, and so does
// every row hash and parked row computed while they did.
constexpr std::string_view kV50SyncWithoutSpeakers = R"sql(
CREATE TABLE meeting_copied (
  meetingId TEXT PRIMARY KEY NOT NULL REFERENCES meeting(id) ON DELETE CASCADE,
  attributionDue INTEGER NOT NULL DEFAULT 1
);
ALTER TABLE segment ADD COLUMN copied INTEGER NOT NULL DEFAULT 0;
DELETE FROM sync_row;
DELETE FROM sync_pending_row;
DELETE FROM sync_alias WHERE kind = 'speaker';
DELETE FROM sync_dirty WHERE kind = 'speaker';
)sql";

// Kept apart from title and humanTitle, so writing it overwrites neither. Those two are in the
// update lists of the sync triggers and this column is not, so a change to it alone sends nothing.
constexpr std::string_view kV51PeopleTitle = R"sql(
ALTER TABLE meeting ADD COLUMN peopleTitle TEXT;
)sql";

// Needs `meeting_copied` from v50, so it cannot move ahead of that script. Copies already present
// start at 0, and no trigger in these scripts raises the number, which leaves that to the code
// that writes the row. The row goes with its meeting through the cascade, so a copy that is
// deleted and stored again starts from 0 once more.
constexpr std::string_view kV52CopyAttributionGeneration = R"sql(
ALTER TABLE meeting_copied ADD COLUMN attributionGen INTEGER NOT NULL DEFAULT 0;
)sql";

// Note times above 1e11 can only be milliseconds (that many seconds is the year 5138).
constexpr std::string_view kV53NoteAuthor = R"sql(
ALTER TABLE note ADD COLUMN author TEXT;
UPDATE note SET createdAt = createdAt / 1000.0 WHERE createdAt > 100000000000;
UPDATE note SET updatedAt = updatedAt / 1000.0 WHERE updatedAt > 100000000000;
)sql";

// Bit 1 is the microphone channel, bit 2 the system channel: a channel whose lock
// changes here counts as applied and no longer as a hint from the other device.
constexpr std::string_view kV54LockHints = R"sql(
ALTER TABLE meeting ADD COLUMN sourceLocks INTEGER;
ALTER TABLE meeting_copied ADD COLUMN locksApplied INTEGER NOT NULL DEFAULT 0;
ALTER TABLE meeting_copied ADD COLUMN hintLocked INTEGER NOT NULL DEFAULT 0;
CREATE TRIGGER meeting_lock_changed AFTER UPDATE OF micLocked, systemLocked ON meeting
WHEN NEW.micLocked IS NOT OLD.micLocked OR NEW.systemLocked IS NOT OLD.systemLocked
BEGIN
  UPDATE meeting_copied
    SET locksApplied = locksApplied | ((NEW.micLocked IS NOT OLD.micLocked)
                                       + 2 * (NEW.systemLocked IS NOT OLD.systemLocked)),
        hintLocked = hintLocked & ~((NEW.micLocked IS NOT OLD.micLocked)
                                    + 2 * (NEW.systemLocked IS NOT OLD.systemLocked))
    WHERE meetingId = NEW.id;
END;
)sql";

// Meetings stored earlier read NULL. Like peopleTitle, the column is outside the sync triggers'
// update lists, although calendarEventId and calendarSource are inside them.
constexpr std::string_view kV55CalendarDescription = R"sql(
ALTER TABLE meeting ADD COLUMN calendarDescription TEXT;
)sql";

// At most one meeting may carry a given externalRef, while any number may have none. The partial
// index holds only rows with a reference, and an upsert that names externalRef as its conflict
// target must repeat the WHERE condition for SQLite to match this index. The tombstone has no
// foreign key to `meeting`, so it remains after the meeting is gone; no trigger here writes it, so
// the deleting code must. NOT NULL is spelled out because SQLite otherwise allows NULL in a text
// primary key.
constexpr std::string_view kV56ExternalMeetings = R"sql(
ALTER TABLE meeting ADD COLUMN externalRef TEXT;
CREATE UNIQUE INDEX idx_meeting_external_ref ON meeting(externalRef) WHERE externalRef IS NOT NULL;
CREATE TABLE external_meeting_tombstone (
  externalRef TEXT PRIMARY KEY NOT NULL,
  deletedAt REAL NOT NULL
);
)sql";

// The index keeps only terms and reads the text back from `segment` by rowid, so it stays right
// only while every text change passes through these triggers. 'rebuild' indexes the lines already
// stored, which no trigger saw. Removing a line takes the exact text that was indexed, because
// FTS5 derives the terms to remove from the values it is given; hence OLD.text, and hence the
// update removes the old text before adding the new. The porter stemmer makes meeting and meetings
// match as the same term. v71 later replaces the insert trigger so that large writes can postpone
// this work.
constexpr std::string_view kV57SegmentStemFts = R"sql(
CREATE VIRTUAL TABLE IF NOT EXISTS segment_stem_fts
  USING fts5(text, content='segment', content_rowid='rowid', tokenize='porter unicode61');
INSERT INTO segment_stem_fts (segment_stem_fts) VALUES ('rebuild');
CREATE TRIGGER IF NOT EXISTS segment_stem_fts_ai AFTER INSERT ON segment BEGIN
  INSERT INTO segment_stem_fts (rowid, text) VALUES (NEW.rowid, NEW.text);
END;
CREATE TRIGGER IF NOT EXISTS segment_stem_fts_ad AFTER DELETE ON segment BEGIN
  INSERT INTO segment_stem_fts (segment_stem_fts, rowid, text)
    VALUES ('delete', OLD.rowid, OLD.text);
END;
CREATE TRIGGER IF NOT EXISTS segment_stem_fts_au AFTER UPDATE OF text ON segment BEGIN
  INSERT INTO segment_stem_fts (segment_stem_fts, rowid, text)
    VALUES ('delete', OLD.rowid, OLD.text);
  INSERT INTO segment_stem_fts (rowid, text) VALUES (NEW.rowid, NEW.text);
END;
)sql";

// The primary key allows one waiting row per meeting, so queueing a meeting again must update or
// ignore the existing row instead of inserting plainly. The cascade takes the row away with its
// meeting, provided foreign keys are enabled on the connection, as SQLite enforces them only then.
constexpr std::string_view kV58MeetingPostWaiting = R"sql(
CREATE TABLE meeting_post_waiting (
  meetingId TEXT PRIMARY KEY NOT NULL REFERENCES meeting(id) ON DELETE CASCADE,
  queuedAt REAL NOT NULL
);
)sql";

// Unlike a deleted meeting, a deleted dictation also owes the other dictations
// of messages whose send failed.
constexpr std::string_view kV60DictationSync = R"sql(
CREATE TABLE sync_dictation_sent (
  dictationId TEXT PRIMARY KEY,
  origin TEXT NOT NULL,
  at REAL NOT NULL
);
CREATE TABLE sync_owed_dictation (
  peer TEXT NOT NULL,
  dictationId TEXT NOT NULL,
  PRIMARY KEY (peer, dictationId)
);
ALTER TABLE sync_outbox ADD COLUMN dictations TEXT NOT NULL DEFAULT '[]';
CREATE TRIGGER sync_dictation_deleted BEFORE DELETE ON dictation
WHEN EXISTS (SELECT 1 FROM sync_dictation_sent WHERE dictationId = OLD.id)
BEGIN
  INSERT INTO sync_owed_dictation (peer, dictationId)
    SELECT recipient.value, carried.value
    FROM sync_outbox, json_each(sync_outbox.recipients) AS recipient,
         json_each(sync_outbox.dictations) AS carried
    WHERE sync_outbox.state IN ('queued', 'failed')
      AND EXISTS (SELECT 1 FROM json_each(sync_outbox.dictations) WHERE value = OLD.id)
      AND carried.value <> OLD.id
    ON CONFLICT DO NOTHING;
  DELETE FROM sync_outbox
    WHERE state IN ('queued', 'failed')
      AND EXISTS (SELECT 1 FROM json_each(sync_outbox.dictations) WHERE value = OLD.id);
  DELETE FROM sync_dirty WHERE kind = 'dictation' AND id = OLD.id;
  DELETE FROM sync_owed_dictation WHERE dictationId = OLD.id;
  DELETE FROM sync_row WHERE tbl = 'dictation' AND pk = OLD.id;
END;
)sql";

// One call per meeting: starting another for the same meeting has to replace or update this row.
// Room, token, key and both URLs are NOT NULL without defaults, so the row can be written only
// once all of them are known; only agenda may be missing. seq starts at 0 and is stored with the
// call, so its value survives a restart, but no trigger advances it. Deleting the meeting removes
// the row, token and key included.
constexpr std::string_view kV61LiveCall = R"sql(
CREATE TABLE live_call (
  meetingId TEXT PRIMARY KEY REFERENCES meeting(id) ON DELETE CASCADE,
  roomId TEXT NOT NULL,
  hostToken TEXT NOT NULL,
  callKey TEXT NOT NULL,
  hostUrl TEXT NOT NULL,
  guestUrl TEXT NOT NULL,
  agenda TEXT,
  seq INTEGER NOT NULL DEFAULT 0,
  createdAt REAL NOT NULL
);
)sql";

// Sources already known start with NULL in both columns, so none of them has a missing time merely
// because the file was upgraded. Readers need a fallback for a label that is still NULL.
constexpr std::string_view kV63CalendarSourceRetire = R"sql(
ALTER TABLE calendar_source_state ADD COLUMN calendarSourceLabel TEXT;
ALTER TABLE calendar_source_state ADD COLUMN missingSince REAL;
)sql";

// Older summaries read NULL, which stays distinct from a stored 0. The sync triggers of v66 and
// v70 watch this column, so a change to it on a summary whose meeting was already offered marks
// the meeting and the summary row for sending.
constexpr std::string_view kV64SummaryCutOff = R"sql(
ALTER TABLE summary ADD COLUMN cutOff INTEGER;
)sql";

// The numbers skip v59 and v62; a migration is known by its name alone.
constexpr Migration kMigrations[] = {
    {"v38-activity-log", kV38ActivityLog},
    {"v39-meeting-agent-workspace", kV39MeetingAgentWorkspace},
    {"v40-meeting-auto-summarize", kV40MeetingAutoSummarize},
    {"v41-skip-auto-record", kV41SkipAutoRecord},
    {"v42-segment-meeting-speaker-index", kV42SegmentMeetingSpeakerIndex},
    {"v43-conferencing-providers", kV43ConferencingProviders},
    {"v44-insights", migration_sql::expanded<kV44Insights>},
    {"v45-recording-causes", kV45RecordingCauses},
    {"v46-calendar-event-scheduled-unique", kV46CalendarEventScheduledUnique},
    {"v47-segment-match-rule", kV47SegmentMatchRule},
    {"v48-sync", kV48Sync},
    {"v49-meeting-recorded-on", kV49MeetingRecordedOn},
    {"v50-sync-without-speakers", kV50SyncWithoutSpeakers},
    {"v51-people-title", kV51PeopleTitle},
    {"v52-copy-attribution-generation", kV52CopyAttributionGeneration},
    {"v53-note-author", kV53NoteAuthor},
    {"v54-lock-hints", kV54LockHints},
    {"v55-calendar-description", kV55CalendarDescription},
    {"v56-external-meetings", kV56ExternalMeetings},
    {"v57-segment-stem-fts", kV57SegmentStemFts},
    {"v58-meeting-post-waiting", kV58MeetingPostWaiting},
    {"v60-dictation-sync", kV60DictationSync},
    {"v61-live-call", kV61LiveCall},
    {"v63-calendar-source-retire", kV63CalendarSourceRetire},
    {"v64-summary-cut-off", kV64SummaryCutOff},
};

} // namespace

// The span views an array with static storage, so it stays valid for the life of the program.
// Array order is running order and must hold: v52 and v54 extend the `meeting_copied` table that
// v50 creates, and v60 extends the `sync_outbox` of v48. Only v44 goes through
// `migration_sql::expanded`, because its text contains the {now} placeholder; the other scripts
// are passed on as written. Since a migration is known by its name, renaming an entry would make
// it look new to files that already ran it.
std::span<const Migration> v38_to_v64() { return kMigrations; }

} // namespace vorma::app::database::migration_scripts

// Migrations v1 to v12: the original meeting, speaker and transcript tables,
// voice references, notes, participants, calendars and the user's speaker.
// Released scripts never change: a file written by any version replays the rest.
#include "app/database/migrations/migration_list.h"
#include "app/database/migrations/sql_compose.h"

namespace vorma::app::database::migration_scripts {
namespace {

// Builds the database in twelve SQL steps, each held as a constant string, and hands them out as
// one ordered list. Meetings are the centre: deleting one takes its lines, notes and attendees
// with it by cascade, while deleting a speaker keeps the lines and clears their reference. SQLite
// carries out those actions only on a connection with foreign keys switched on. Later steps read
// what earlier ones stored: v8 derives assignmentKind from the flag added in v2, and v9 then uses
// it to leave hand-made assignments alone. ADD COLUMN has no IF NOT EXISTS form, so a step that
// uses it fails when run twice.
constexpr std::string_view kV1InitialSchema = R"sql(
CREATE TABLE IF NOT EXISTS meeting (
  id TEXT PRIMARY KEY NOT NULL,
  title TEXT,
  startedAt REAL NOT NULL,
  endedAt REAL,
  state TEXT NOT NULL DEFAULT 'recording',
  humanNotes TEXT,
  source TEXT NOT NULL DEFAULT 'auto-detected'
);
CREATE TABLE IF NOT EXISTS speaker (
  id TEXT PRIMARY KEY NOT NULL,
  label TEXT,
  embedding BLOB,
  notes TEXT
);
CREATE TABLE IF NOT EXISTS segment (
  id TEXT PRIMARY KEY NOT NULL,
  meetingId TEXT NOT NULL REFERENCES meeting(id) ON DELETE CASCADE,
  speakerId TEXT REFERENCES speaker(id) ON DELETE SET NULL,
  source TEXT NOT NULL,
  text TEXT NOT NULL DEFAULT '',
  startTime REAL NOT NULL,
  endTime REAL NOT NULL,
  embedding BLOB,
  createdAt REAL NOT NULL,
  wordTimings TEXT
);
CREATE TABLE IF NOT EXISTS summary (
  id TEXT PRIMARY KEY NOT NULL,
  meetingId TEXT NOT NULL REFERENCES meeting(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  content TEXT NOT NULL DEFAULT '',
  createdAt REAL NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_segment_meetingId ON segment(meetingId);
CREATE INDEX IF NOT EXISTS idx_segment_startTime ON segment(meetingId, startTime);
CREATE INDEX IF NOT EXISTS idx_segment_speakerId ON segment(speakerId);
CREATE INDEX IF NOT EXISTS idx_summary_meetingId ON summary(meetingId);
CREATE VIRTUAL TABLE IF NOT EXISTS segment_fts
  USING fts5(text, content='segment', content_rowid='rowid');
CREATE TRIGGER IF NOT EXISTS segment_fts_ai AFTER INSERT ON segment BEGIN
  INSERT INTO segment_fts (rowid, text) VALUES (NEW.rowid, NEW.text);
END;
CREATE TRIGGER IF NOT EXISTS segment_fts_ad AFTER DELETE ON segment BEGIN
  INSERT INTO segment_fts (segment_fts, rowid, text) VALUES ('delete', OLD.rowid, OLD.text);
END;
CREATE TRIGGER IF NOT EXISTS segment_fts_au AFTER UPDATE OF text ON segment BEGIN
  INSERT INTO segment_fts (segment_fts, rowid, text) VALUES ('delete', OLD.rowid, OLD.text);
  INSERT INTO segment_fts (rowid, text) VALUES (NEW.rowid, NEW.text);
END;
)sql";

// NOT NULL on an added column needs a non-NULL default, because the rows already there must have a
// value: existing lines read as 0. In v8 a 1 here becomes assignmentKind 'manual', while a 0 with
// a speaker becomes 'matched', so the flag decides which lines v9 may give to the user.
constexpr std::string_view kV2ManualAssignment = R"sql(
ALTER TABLE segment ADD COLUMN manualAssignment INTEGER NOT NULL DEFAULT 0;
)sql";

// Both flags start at 0 on existing lines and are independent, so a line can carry one, both or
// neither. Setting them does not fire segment_fts_au, which watches text alone, so the stored text
// and its index entry stay as they are.
constexpr std::string_view kV3SegmentAnnotations = R"sql(
ALTER TABLE segment ADD COLUMN important INTEGER NOT NULL DEFAULT 0;
ALTER TABLE segment ADD COLUMN redacted INTEGER NOT NULL DEFAULT 0;
)sql";

// The embedding a speaker carried before samples had their own table becomes its
// first sample; the text of strftime('%s') turns REAL in the column.
constexpr std::string_view kV4VoiceReferences = R"sql(
CREATE TABLE IF NOT EXISTS voice_reference (
  speakerId TEXT NOT NULL REFERENCES speaker(id) ON DELETE CASCADE,
  slot INTEGER NOT NULL CHECK(slot >= 0 AND slot <= 2),
  embedding BLOB NOT NULL,
  audioClip BLOB,
  duration REAL NOT NULL,
  createdAt REAL NOT NULL,
  PRIMARY KEY (speakerId, slot)
);
INSERT INTO voice_reference (speakerId, slot, embedding, audioClip, duration, createdAt)
  SELECT id, 0, embedding, NULL, 0.0, strftime('%s', 'now') FROM speaker
  WHERE embedding IS NOT NULL;
)sql";

// A note belongs to its meeting and goes with it, but its tie to a line is loose: when the line is
// deleted, segmentId turns NULL and the note stays under the meeting. Code that reads notes must
// therefore accept a NULL segmentId, and a NULL startTime as well. The two indexes also help
// deletion, since SQLite must find the notes that point at a removed meeting or line and would
// otherwise scan the table.
constexpr std::string_view kV5InlineNotes = R"sql(
CREATE TABLE IF NOT EXISTS note (
  id TEXT PRIMARY KEY NOT NULL,
  meetingId TEXT NOT NULL REFERENCES meeting(id) ON DELETE CASCADE,
  segmentId TEXT REFERENCES segment(id) ON DELETE SET NULL,
  text TEXT NOT NULL DEFAULT '',
  startTime REAL,
  createdAt REAL NOT NULL,
  updatedAt REAL NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_note_meetingId ON note(meetingId);
CREATE INDEX IF NOT EXISTS idx_note_segmentId ON note(segmentId);
)sql";

// The key allows one row per meeting and speaker, so the channel column added in v8 holds a single
// channel for that pair. Steps v9 and v20 lean on the key with ON CONFLICT DO NOTHING: if speaker
// S is already in meeting M, their insert is skipped and the old addedAt and channel remain.
// Without the key those inserts would add second rows for the same person.
constexpr std::string_view kV6MeetingParticipants = R"sql(
CREATE TABLE IF NOT EXISTS meeting_participant (
  meetingId TEXT NOT NULL REFERENCES meeting(id) ON DELETE CASCADE,
  speakerId TEXT NOT NULL REFERENCES speaker(id) ON DELETE CASCADE,
  addedAt REAL NOT NULL,
  PRIMARY KEY (meetingId, speakerId)
);
CREATE INDEX IF NOT EXISTS idx_meeting_participant_meeting ON meeting_participant(meetingId);
)sql";

// SQLite treats NULLs in a unique index as different from each other, so any number of meetings
// without a calendar event can coexist. Two meetings with the pair ('eventKit', 'A') collide and
// the second insert fails. Step v8 drops this index and builds another under the same name that
// also covers connection and calendar, after which event 'A' may appear once in each calendar. The
// drop is necessary: with the old index still present, IF NOT EXISTS would quietly keep the
// two-column form.
constexpr std::string_view kV7CalendarEventId = R"sql(
ALTER TABLE meeting ADD COLUMN calendarEventId TEXT;
ALTER TABLE meeting ADD COLUMN calendarSource TEXT;
CREATE UNIQUE INDEX IF NOT EXISTS idx_meeting_calendar_event
  ON meeting(calendarSource, calendarEventId);
)sql";

// The order matters: the user's speaker exists before colours are filled in and
// before it becomes every meeting's microphone default; the event index is rebuilt
// over the connection columns before meetings are pointed at the eventKit
// connection. Speaker ids shorter than five characters count a missing character
// as 0 rather than failing the NOT NULL colour.
constexpr std::string_view kV8PostV092Schema = R"sql(
ALTER TABLE speaker ADD COLUMN isUser INTEGER NOT NULL DEFAULT 0;
CREATE UNIQUE INDEX IF NOT EXISTS idx_speaker_is_user ON speaker(isUser) WHERE isUser = 1;
INSERT INTO speaker (id, label, isUser)
  SELECT {uuid}, 'You', 1 WHERE NOT EXISTS (SELECT 1 FROM speaker WHERE isUser = 1);
ALTER TABLE speaker ADD COLUMN color INTEGER NOT NULL DEFAULT 1 CHECK (color >= 1);
UPDATE speaker SET color = 1 + (abs(
    coalesce(unicode(substr(id, 1, 1)), 0)
  + coalesce(unicode(substr(id, 2, 1)), 0) * 31
  + coalesce(unicode(substr(id, 3, 1)), 0) * 961
  + coalesce(unicode(substr(id, 4, 1)), 0) * 29791
  + coalesce(unicode(substr(id, 5, 1)), 0) * 923521) % 16);
CREATE TABLE IF NOT EXISTS speaker_email (
  speakerId TEXT NOT NULL REFERENCES speaker(id) ON DELETE CASCADE,
  email TEXT NOT NULL,
  source TEXT NOT NULL,
  createdAt REAL NOT NULL,
  PRIMARY KEY (speakerId, email)
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_speaker_email_email ON speaker_email(email);
ALTER TABLE meeting ADD COLUMN meetingUrl TEXT;
CREATE TABLE IF NOT EXISTS meeting_attendee (
  meetingId TEXT NOT NULL REFERENCES meeting(id) ON DELETE CASCADE,
  email TEXT,
  name TEXT,
  responseStatus TEXT NOT NULL,
  isOrganiser INTEGER NOT NULL DEFAULT 0,
  isSelf INTEGER NOT NULL DEFAULT 0,
  createdAt REAL NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_meeting_attendee_meeting ON meeting_attendee(meetingId);
CREATE INDEX IF NOT EXISTS idx_meeting_attendee_email ON meeting_attendee(email);
CREATE TABLE IF NOT EXISTS calendar_connection (
  id TEXT PRIMARY KEY NOT NULL,
  providerKind TEXT NOT NULL,
  accountId TEXT,
  accountLabel TEXT,
  status TEXT NOT NULL DEFAULT 'connected',
  createdAt REAL NOT NULL,
  updatedAt REAL NOT NULL,
  lastSyncedAt REAL
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_calendar_connection_account
  ON calendar_connection(providerKind, accountId);
CREATE UNIQUE INDEX IF NOT EXISTS idx_calendar_connection_eventkit
  ON calendar_connection(providerKind) WHERE providerKind = 'eventKit';
CREATE TABLE IF NOT EXISTS calendar_source_state (
  connectionId TEXT NOT NULL REFERENCES calendar_connection(id) ON DELETE CASCADE,
  calendarId TEXT NOT NULL,
  calendarLabel TEXT,
  selected INTEGER NOT NULL DEFAULT 1,
  syncCursor TEXT,
  lastFullSyncAt REAL,
  lastError TEXT,
  isPrimary INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (connectionId, calendarId)
);
ALTER TABLE meeting ADD COLUMN calendarConnectionId TEXT
  REFERENCES calendar_connection(id) ON DELETE SET NULL;
ALTER TABLE meeting ADD COLUMN calendarId TEXT;
DROP INDEX IF EXISTS idx_meeting_calendar_event;
CREATE UNIQUE INDEX IF NOT EXISTS idx_meeting_calendar_event
  ON meeting(calendarSource, calendarConnectionId, calendarId, calendarEventId);
INSERT INTO calendar_connection
    (id, providerKind, accountId, accountLabel, status, createdAt, updatedAt, lastSyncedAt)
  SELECT {uuid}, 'eventKit', NULL, NULL, 'connected',
         CAST(strftime('%s', 'now') AS REAL), CAST(strftime('%s', 'now') AS REAL), NULL
  WHERE NOT EXISTS (SELECT 1 FROM calendar_connection WHERE providerKind = 'eventKit')
    AND EXISTS (SELECT 1 FROM meeting WHERE calendarSource = 'eventKit');
UPDATE meeting
  SET calendarConnectionId =
        (SELECT id FROM calendar_connection WHERE providerKind = 'eventKit' ORDER BY rowid LIMIT 1),
      calendarId = ''
  WHERE calendarSource = 'eventKit' AND calendarConnectionId IS NULL;
ALTER TABLE meeting ADD COLUMN micMatching INTEGER NOT NULL DEFAULT 0;
ALTER TABLE meeting ADD COLUMN systemMatching INTEGER NOT NULL DEFAULT 0;
ALTER TABLE meeting_participant ADD COLUMN channel TEXT
  CHECK (channel IS NULL OR channel IN ('mic', 'system'));
UPDATE meeting_participant SET channel = 'mic'
  WHERE channel IS NULL AND speakerId IN (SELECT id FROM speaker WHERE isUser = 1);
ALTER TABLE meeting ADD COLUMN micDefaultSpeakerId TEXT REFERENCES speaker(id) ON DELETE SET NULL;
ALTER TABLE meeting ADD COLUMN systemDefaultSpeakerId TEXT
  REFERENCES speaker(id) ON DELETE SET NULL;
UPDATE meeting
  SET micDefaultSpeakerId = (SELECT id FROM speaker WHERE isUser = 1 ORDER BY rowid LIMIT 1)
  WHERE micDefaultSpeakerId IS NULL;
ALTER TABLE segment ADD COLUMN assignmentKind TEXT
  CHECK (assignmentKind IS NULL OR assignmentKind IN ('manual', 'matched', 'default'));
UPDATE segment SET assignmentKind = 'manual' WHERE manualAssignment = 1;
UPDATE segment SET assignmentKind = 'matched'
  WHERE manualAssignment = 0 AND speakerId IS NOT NULL AND assignmentKind IS NULL;
CREATE TABLE IF NOT EXISTS tag (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL UNIQUE COLLATE NOCASE,
  hue INTEGER NOT NULL CHECK (hue >= 0 AND hue < 360),
  createdAt REAL NOT NULL
);
CREATE INDEX IF NOT EXISTS tag_name_nocase ON tag(name COLLATE NOCASE);
CREATE TABLE IF NOT EXISTS meeting_tag (
  meetingId TEXT NOT NULL,
  tagId TEXT NOT NULL,
  addedAt REAL NOT NULL,
  PRIMARY KEY (meetingId, tagId),
  FOREIGN KEY (meetingId) REFERENCES meeting(id) ON DELETE CASCADE,
  FOREIGN KEY (tagId) REFERENCES tag(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS meeting_tag_by_meeting ON meeting_tag(meetingId);
CREATE INDEX IF NOT EXISTS meeting_tag_by_tag ON meeting_tag(tagId);
ALTER TABLE meeting ADD COLUMN detectedApp TEXT;
CREATE TABLE IF NOT EXISTS calendar_event_tombstone (
  calendarSource TEXT NOT NULL,
  calendarConnectionId TEXT NOT NULL,
  calendarId TEXT NOT NULL,
  calendarEventId TEXT NOT NULL,
  deletedAt REAL NOT NULL,
  PRIMARY KEY (calendarSource, calendarConnectionId, calendarId, calendarEventId)
);
)sql";

// Recordings made before attribution existed: the user joins every meeting on
// the microphone, and the microphone lines not assigned by hand become the
// user's, unless the meeting names another speaker as its microphone default.
constexpr std::string_view kV9HistoricalIsUserAttribution = R"sql(
INSERT INTO meeting_participant (meetingId, speakerId, addedAt, channel)
  SELECT meeting.id, speaker.id, CAST(strftime('%s', 'now') AS REAL), 'mic'
  FROM meeting, speaker WHERE speaker.isUser = 1
  ON CONFLICT DO NOTHING;
UPDATE segment
  SET speakerId = (SELECT id FROM speaker WHERE isUser = 1), assignmentKind = 'default'
  WHERE EXISTS (SELECT 1 FROM speaker WHERE isUser = 1)
    AND source = 'microphone'
    AND (assignmentKind IS NULL OR assignmentKind <> 'manual')
    AND NOT EXISTS (
      SELECT 1 FROM meeting
      WHERE meeting.id = segment.meetingId
        AND meeting.micDefaultSpeakerId IS NOT NULL
        AND meeting.micDefaultSpeakerId <> (SELECT id FROM speaker WHERE isUser = 1));
)sql";

// Without a default, the new column reads as NULL on existing meetings and no rows have to be
// rewritten. No unique index covers it, so several meetings can share one value.
constexpr std::string_view kV10RecurringSeriesId = R"sql(
ALTER TABLE meeting ADD COLUMN recurringSeriesId TEXT;
)sql";

// Uniqueness is on lower(text), so 'Vorma' and 'vorma' count as one term while the spelling first
// entered is kept. SQLite's built-in lower() folds ASCII letters only, so 'É' and 'é' remain two
// terms. INSERT OR IGNORE lets the seed row give way to an equal term instead of failing the step,
// and its createdAt of 0.0 sorts it before terms with a later time. AUTOINCREMENT keeps the id of
// a deleted term from being handed out again.
constexpr std::string_view kV11VocabularyTerm = R"sql(
CREATE TABLE IF NOT EXISTS vocabulary_term (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  text TEXT NOT NULL,
  createdAt REAL NOT NULL
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_vocabulary_term_text_unique ON vocabulary_term(lower(text));
INSERT OR IGNORE INTO vocabulary_term (text, createdAt) VALUES ('vorma', 0.0);
)sql";

// A speaker with all three slots full drops its weakest sample (clipless first,
// then shortest, then lowest slot) when that sample is clipless or under 8 s.
constexpr std::string_view kV12TrimOverloadedVoiceRefs = R"sql(
DELETE FROM voice_reference WHERE rowid IN (
  SELECT ranked.rowid FROM (
    SELECT rowid, audioClip, duration,
           row_number() OVER (PARTITION BY speakerId
                              ORDER BY audioClip IS NOT NULL, duration, slot) AS rank,
           count(*) OVER (PARTITION BY speakerId) AS refs
    FROM voice_reference) AS ranked
  WHERE ranked.refs = 3 AND ranked.rank = 1
    AND (ranked.audioClip IS NULL OR ranked.duration < 8.0));
)sql";

// The order of entries is the order the scripts need. Placing v9 before v8 would fail, because v9
// writes the channel and assignmentKind columns that v8 adds, and v12 ranks the samples whose
// table v4 creates. Only v8 contains the {uuid} marker, which is not SQL, so it alone goes through
// migration_sql::expanded while the other entries point straight at their constants. A new
// constant has no effect until it is listed.
constexpr Migration kMigrations[] = {
    {"v1-initial-schema", kV1InitialSchema},
    {"v2-manual-assignment", kV2ManualAssignment},
    {"v3-segment-annotations", kV3SegmentAnnotations},
    {"v4-voice-references", kV4VoiceReferences},
    {"v5-inline-notes", kV5InlineNotes},
    {"v6-meeting-participants", kV6MeetingParticipants},
    {"v7-calendar-event-id", kV7CalendarEventId},
    {"v8-post-v0.9.2-schema", migration_sql::expanded<kV8PostV092Schema>},
    {"v9-historical-isuser-attribution", kV9HistoricalIsUserAttribution},
    {"v10-recurring-series-id", kV10RecurringSeriesId},
    {"v11-vocabulary-term", kV11VocabularyTerm},
    {"v12-trim-overloaded-voice-refs", kV12TrimOverloadedVoiceRefs},
};

} // namespace

// The span points at an array with static storage, so it and the string views inside stay valid
// for the whole run and the caller frees nothing. The array sits in an unnamed namespace, which
// lets the list for the later steps use the same name without a clash.
std::span<const Migration> v01_to_v12() { return kMigrations; }

} // namespace vorma::app::database::migration_scripts

// Migrations from v65 on: the per-speaker, per-meeting line totals that the
// people list and a speaker's page read instead of every line of the library,
// kept by triggers on `segment`, and the voice-reference index those counts use;
// the change marks of edits to items already offered to sync; the outbox's
// envelope records kept beside its payloads; the indexes that let a deleted
// meeting or line find the voice references taken from it; the full-text
// rows of new lines that a large write adds in one pass after them.
// Released scripts never change: a file written by any version replays the rest.
#include "app/database/migrations/migration_list.h"

namespace vorma::app::database::migration_scripts {
namespace {

// One row per speaker and meeting with at least one line: how many lines and
// their whole milliseconds (each line cut to whole milliseconds before it is
// added, a line without both times adding 0). The triggers take a line's old
// values out and put its new ones in, so every write path, foreign-key
// actions included, keeps the totals exact.
constexpr std::string_view kV65SpeakerMeetingStats = R"sql(
CREATE TABLE speaker_meeting_stat (
  speakerId TEXT NOT NULL,
  meetingId TEXT NOT NULL,
  segmentCount INTEGER NOT NULL,
  speakingDurationMs INTEGER NOT NULL,
  PRIMARY KEY (speakerId, meetingId)
) WITHOUT ROWID;
CREATE INDEX idx_speaker_meeting_stat_meeting ON speaker_meeting_stat(meetingId);
INSERT INTO speaker_meeting_stat (speakerId, meetingId, segmentCount, speakingDurationMs)
  SELECT speakerId, meetingId, COUNT(*),
         COALESCE(SUM(CAST((endTime - startTime) * 1000 AS INTEGER)), 0)
  FROM segment WHERE speakerId IS NOT NULL GROUP BY speakerId, meetingId;
CREATE TRIGGER speaker_meeting_stat_segment_ai AFTER INSERT ON segment
  WHEN NEW.speakerId IS NOT NULL BEGIN
  INSERT INTO speaker_meeting_stat (speakerId, meetingId, segmentCount, speakingDurationMs)
    VALUES (NEW.speakerId, NEW.meetingId, 1,
            COALESCE(CAST((NEW.endTime - NEW.startTime) * 1000 AS INTEGER), 0))
    ON CONFLICT (speakerId, meetingId) DO UPDATE SET
      segmentCount = segmentCount + 1,
      speakingDurationMs = speakingDurationMs + excluded.speakingDurationMs;
END;
CREATE TRIGGER speaker_meeting_stat_segment_ad AFTER DELETE ON segment
  WHEN OLD.speakerId IS NOT NULL BEGIN
  UPDATE speaker_meeting_stat SET
    segmentCount = segmentCount - 1,
    speakingDurationMs = speakingDurationMs
      - COALESCE(CAST((OLD.endTime - OLD.startTime) * 1000 AS INTEGER), 0)
    WHERE speakerId = OLD.speakerId AND meetingId = OLD.meetingId;
  DELETE FROM speaker_meeting_stat
    WHERE speakerId = OLD.speakerId AND meetingId = OLD.meetingId AND segmentCount <= 0;
END;
CREATE TRIGGER speaker_meeting_stat_segment_au
  AFTER UPDATE OF speakerId, meetingId, startTime, endTime ON segment
  WHEN OLD.speakerId IS NOT NEW.speakerId OR OLD.meetingId IS NOT NEW.meetingId
    OR OLD.startTime IS NOT NEW.startTime OR OLD.endTime IS NOT NEW.endTime BEGIN
  UPDATE speaker_meeting_stat SET
    segmentCount = segmentCount - 1,
    speakingDurationMs = speakingDurationMs
      - COALESCE(CAST((OLD.endTime - OLD.startTime) * 1000 AS INTEGER), 0)
    WHERE speakerId = OLD.speakerId AND meetingId = OLD.meetingId;
  DELETE FROM speaker_meeting_stat
    WHERE speakerId = OLD.speakerId AND meetingId = OLD.meetingId AND segmentCount <= 0;
  INSERT INTO speaker_meeting_stat (speakerId, meetingId, segmentCount, speakingDurationMs)
    SELECT NEW.speakerId, NEW.meetingId, 1,
           COALESCE(CAST((NEW.endTime - NEW.startTime) * 1000 AS INTEGER), 0)
    WHERE NEW.speakerId IS NOT NULL
    ON CONFLICT (speakerId, meetingId) DO UPDATE SET
      segmentCount = segmentCount + 1,
      speakingDurationMs = speakingDurationMs + excluded.speakingDurationMs;
END;
CREATE INDEX idx_voice_reference_review ON voice_reference(speakerId, ambiguous, reviewedAt);
)sql";

// Edits made after an item was first offered travel too: a write to a synced
// column of a sent meeting or of its rows, of a sent tag or of a sent
// dictation marks that item in `sync_dirty` within the same transaction, and
// the next gathering sends what changed. Local-only columns (speaker
// assignment and the like) are left out of the column lists, so writing them
// marks nothing; deletions stay on this device and mark nothing either. A tag
// counts as sent once it has a `sync_row` entry.
constexpr std::string_view kV66SyncEditMarks = R"sql(
CREATE TRIGGER sync_edit_meeting_ai AFTER INSERT ON meeting
WHEN EXISTS (SELECT 1 FROM sync_sent WHERE meetingId = NEW.id) BEGIN
  INSERT INTO sync_dirty (kind, id) VALUES ('meeting', NEW.id)
    ON CONFLICT (kind, id) DO UPDATE SET gen = gen + 1;
END;
CREATE TRIGGER sync_edit_meeting_au
  AFTER UPDATE OF id, title, humanTitle, startedAt, endedAt, state, humanNotes, source,
    contentKind, sourceFilename, sourceSizeBytes, sourceSampleRate, calendarEventId,
    calendarSource, recurringSeriesId, detectedApp, recordedOn, sourceLocks
  ON meeting WHEN EXISTS (SELECT 1 FROM sync_sent WHERE meetingId = NEW.id) BEGIN
  INSERT INTO sync_dirty (kind, id) VALUES ('meeting', NEW.id)
    ON CONFLICT (kind, id) DO UPDATE SET gen = gen + 1;
END;
CREATE TRIGGER sync_edit_segment_ai AFTER INSERT ON segment
WHEN EXISTS (SELECT 1 FROM sync_sent WHERE meetingId = NEW.meetingId) BEGIN
  INSERT INTO sync_dirty (kind, id) VALUES ('meeting', NEW.meetingId)
    ON CONFLICT (kind, id) DO UPDATE SET gen = gen + 1;
END;
CREATE TRIGGER sync_edit_segment_au
  AFTER UPDATE OF id, meetingId, source, text, startTime, endTime, wordTimings, important,
    redacted, language, createdAt, embedding, embeddingWindowLenSec, embeddingAmbiguous
  ON segment WHEN EXISTS (SELECT 1 FROM sync_sent WHERE meetingId = NEW.meetingId) BEGIN
  INSERT INTO sync_dirty (kind, id) VALUES ('meeting', NEW.meetingId)
    ON CONFLICT (kind, id) DO UPDATE SET gen = gen + 1;
END;
CREATE TRIGGER sync_edit_summary_ai AFTER INSERT ON summary
WHEN EXISTS (SELECT 1 FROM sync_sent WHERE meetingId = NEW.meetingId) BEGIN
  INSERT INTO sync_dirty (kind, id) VALUES ('meeting', NEW.meetingId)
    ON CONFLICT (kind, id) DO UPDATE SET gen = gen + 1;
END;
CREATE TRIGGER sync_edit_summary_au
  AFTER UPDATE OF id, meetingId, kind, content, createdAt, generatedByProfileName,
    generatedByPromptName, cutOff
  ON summary WHEN EXISTS (SELECT 1 FROM sync_sent WHERE meetingId = NEW.meetingId) BEGIN
  INSERT INTO sync_dirty (kind, id) VALUES ('meeting', NEW.meetingId)
    ON CONFLICT (kind, id) DO UPDATE SET gen = gen + 1;
END;
CREATE TRIGGER sync_edit_note_ai AFTER INSERT ON note
WHEN EXISTS (SELECT 1 FROM sync_sent WHERE meetingId = NEW.meetingId) BEGIN
  INSERT INTO sync_dirty (kind, id) VALUES ('meeting', NEW.meetingId)
    ON CONFLICT (kind, id) DO UPDATE SET gen = gen + 1;
END;
CREATE TRIGGER sync_edit_note_au
  AFTER UPDATE OF id, meetingId, segmentId, text, startTime, createdAt, updatedAt, author
  ON note WHEN EXISTS (SELECT 1 FROM sync_sent WHERE meetingId = NEW.meetingId) BEGIN
  INSERT INTO sync_dirty (kind, id) VALUES ('meeting', NEW.meetingId)
    ON CONFLICT (kind, id) DO UPDATE SET gen = gen + 1;
END;
CREATE TRIGGER sync_edit_action_point_ai AFTER INSERT ON action_point
WHEN EXISTS (SELECT 1 FROM sync_sent WHERE meetingId = NEW.sourceMeetingId) BEGIN
  INSERT INTO sync_dirty (kind, id) VALUES ('meeting', NEW.sourceMeetingId)
    ON CONFLICT (kind, id) DO UPDATE SET gen = gen + 1;
END;
CREATE TRIGGER sync_edit_action_point_au
  AFTER UPDATE OF id, sourceMeetingId, description, status, assigneeNameRaw, createdBy,
    createdAt, updatedAt
  ON action_point WHEN EXISTS (SELECT 1 FROM sync_sent WHERE meetingId = NEW.sourceMeetingId) BEGIN
  INSERT INTO sync_dirty (kind, id) VALUES ('meeting', NEW.sourceMeetingId)
    ON CONFLICT (kind, id) DO UPDATE SET gen = gen + 1;
END;
CREATE TRIGGER sync_edit_action_point_meeting_ai AFTER INSERT ON action_point_meeting
WHEN EXISTS (SELECT 1 FROM sync_sent WHERE meetingId = NEW.meetingId) BEGIN
  INSERT INTO sync_dirty (kind, id) VALUES ('meeting', NEW.meetingId)
    ON CONFLICT (kind, id) DO UPDATE SET gen = gen + 1;
END;
CREATE TRIGGER sync_edit_action_point_meeting_au
  AFTER UPDATE OF actionPointId, meetingId, linkedAt
  ON action_point_meeting WHEN EXISTS (SELECT 1 FROM sync_sent WHERE meetingId = NEW.meetingId) BEGIN
  INSERT INTO sync_dirty (kind, id) VALUES ('meeting', NEW.meetingId)
    ON CONFLICT (kind, id) DO UPDATE SET gen = gen + 1;
END;
CREATE TRIGGER sync_edit_meeting_tag_ai AFTER INSERT ON meeting_tag
WHEN EXISTS (SELECT 1 FROM sync_sent WHERE meetingId = NEW.meetingId) BEGIN
  INSERT INTO sync_dirty (kind, id) VALUES ('meeting', NEW.meetingId)
    ON CONFLICT (kind, id) DO UPDATE SET gen = gen + 1;
END;
CREATE TRIGGER sync_edit_meeting_tag_au
  AFTER UPDATE OF meetingId, tagId, addedAt
  ON meeting_tag WHEN EXISTS (SELECT 1 FROM sync_sent WHERE meetingId = NEW.meetingId) BEGIN
  INSERT INTO sync_dirty (kind, id) VALUES ('meeting', NEW.meetingId)
    ON CONFLICT (kind, id) DO UPDATE SET gen = gen + 1;
END;
CREATE TRIGGER sync_edit_tag_ai AFTER INSERT ON tag
WHEN EXISTS (SELECT 1 FROM sync_row WHERE tbl = 'tag' AND pk = NEW.id) BEGIN
  INSERT INTO sync_dirty (kind, id) VALUES ('tag', NEW.id)
    ON CONFLICT (kind, id) DO UPDATE SET gen = gen + 1;
END;
CREATE TRIGGER sync_edit_tag_au
  AFTER UPDATE OF id, name, hue, createdAt
  ON tag WHEN EXISTS (SELECT 1 FROM sync_row WHERE tbl = 'tag' AND pk = NEW.id) BEGIN
  INSERT INTO sync_dirty (kind, id) VALUES ('tag', NEW.id)
    ON CONFLICT (kind, id) DO UPDATE SET gen = gen + 1;
END;
CREATE TRIGGER sync_edit_dictation_ai AFTER INSERT ON dictation
WHEN EXISTS (SELECT 1 FROM sync_dictation_sent WHERE dictationId = NEW.id) BEGIN
  INSERT INTO sync_dirty (kind, id) VALUES ('dictation', NEW.id)
    ON CONFLICT (kind, id) DO UPDATE SET gen = gen + 1;
END;
CREATE TRIGGER sync_edit_dictation_au
  AFTER UPDATE OF id, text, cleanedText, createdAt, durationMs, wordCount, targetApp,
    refinedWith
  ON dictation WHEN EXISTS (SELECT 1 FROM sync_dictation_sent WHERE dictationId = NEW.id) BEGIN
  INSERT INTO sync_dirty (kind, id) VALUES ('dictation', NEW.id)
    ON CONFLICT (kind, id) DO UPDATE SET gen = gen + 1;
END;
)sql";

// A sealed envelope's file and message id are recorded beside the outbox
// entry rather than in it: writing them into the entry's row rewrote its whole
// payload (often many megabytes), and with secure delete zero-filled the old
// copy as well, once for every message sent. An entry's record goes with it.
// Records an older build kept in the entry move over. The entries' state
// and the envelopes still named in them are indexed: every other column of
// an entry's row lies behind its payload, so reading one meant walking the
// payload's pages.
constexpr std::string_view kV67OutboxEnvelopes = R"sql(
CREATE TABLE sync_outbox_envelope (
  entry_id INTEGER PRIMARY KEY REFERENCES sync_outbox(id) ON DELETE CASCADE,
  envelope_path TEXT,
  message_id TEXT
);
CREATE INDEX sync_outbox_state ON sync_outbox(state);
CREATE INDEX sync_outbox_named_envelope ON sync_outbox(envelope_path)
  WHERE envelope_path IS NOT NULL;
INSERT INTO sync_outbox_envelope (entry_id, envelope_path, message_id)
  SELECT id, envelope_path, message_id FROM sync_outbox
  WHERE envelope_path IS NOT NULL OR message_id IS NOT NULL;
UPDATE sync_outbox SET envelope_path = NULL, message_id = NULL
  WHERE envelope_path IS NOT NULL OR message_id IS NOT NULL;
)sql";

// A meeting's conferencing providers are stored as comma text ("meet,zoom":
// distinct ids in ascending byte order), which is the form every reader
// splits. Rows written as a JSON array of ids are rewritten into that form; an
// array without ids becomes NULL, so the meeting no longer counts as having a
// call service.
constexpr std::string_view kV68ConferencingProvidersText = R"sql(
UPDATE meeting SET conferencingProviders = (
  SELECT group_concat(id, ',') FROM (
    SELECT DISTINCT trim(value) AS id FROM json_each(meeting.conferencingProviders)
    WHERE type = 'text' AND trim(value) != '' ORDER BY id))
WHERE json_valid(conferencingProviders) AND json_type(conferencingProviders) = 'array';
)sql";

// A voice reference keeps the meeting and the line it was taken from, and
// deleting either sets those columns to NULL. Without an index each deleted
// line scanned every reference of the library, all under the writer, so a
// long meeting's deletion grew with the size of the voice library.
constexpr std::string_view kV69VoiceReferenceOrigins = R"sql(
CREATE INDEX idx_voice_reference_meeting ON voice_reference(meetingId);
CREATE INDEX idx_voice_reference_segment ON voice_reference(segmentId);
)sql";

// A writer adding many lines at once can leave their full-text rows to one
// statement after them: while `segment_search_deferral` holds its row, new lines
// skip both indexes, and the writer indexes every line added since, removing
// the row, before anything else reads or changes those lines, all in one
// transaction. Indexed line by line, each statement flushed the indexes'
// pending terms as a small segment of its own, and merging those segments
// cost more than the terms. Updates and deletions always index at once.
constexpr std::string_view kV71DeferredLineIndex = R"sql(
CREATE TABLE segment_search_deferral (
  held INTEGER PRIMARY KEY CHECK (held = 1)
);
DROP TRIGGER segment_fts_ai;
CREATE TRIGGER segment_fts_ai AFTER INSERT ON segment
WHEN NOT EXISTS (SELECT 1 FROM segment_search_deferral) BEGIN
  INSERT INTO segment_fts (rowid, text) VALUES (NEW.rowid, NEW.text);
END;
DROP TRIGGER segment_stem_fts_ai;
CREATE TRIGGER segment_stem_fts_ai AFTER INSERT ON segment
WHEN NOT EXISTS (SELECT 1 FROM segment_search_deferral) BEGIN
  INSERT INTO segment_stem_fts (rowid, text) VALUES (NEW.rowid, NEW.text);
END;
)sql";

constexpr Migration kMigrations[] = {
    {"v65-speaker-meeting-stats", kV65SpeakerMeetingStats},
    {"v66-sync-edit-marks", kV66SyncEditMarks},
    {"v67-outbox-envelopes", kV67OutboxEnvelopes},
    {"v68-conferencing-providers-text", kV68ConferencingProvidersText},
    {"v69-voice-reference-origins", kV69VoiceReferenceOrigins},
    {"v71-deferred-line-index", kV71DeferredLineIndex},
};

} // namespace

std::span<const Migration> v65_on() { return kMigrations; }

} // namespace vorma::app::database::migration_scripts

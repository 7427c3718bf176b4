// Migrations from v65 on: the per-speaker, per-meeting line totals that the
// people list and a speaker's page read instead of every line of the library,
// kept by triggers on `segment`, and the voice-reference index those counts use;
// the change marks of edits to items already offered to sync; the outbox's
// envelope records kept beside its payloads; the indexes that let a deleted
// meeting or line find the voice references taken from it; the notes of what
// changed since gathering and of what was never offered, which keep a
// gathering and an idle tick from reading the whole library; the full-text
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

// Gathering reads only what may have changed. For a meeting already offered
// (one with a `sync_sent` row) every write to a synced column of one of its
// rows leaves the row's key in `sync_changed_row`, beside the meeting it
// belongs to now; a meeting named in `sync_reread_meeting` has every row read
// again: those offered before these marks existed, any meeting at the moment
// it is offered (its earlier writes left no marks) and one whose rows lost
// their stored digests. Gathering clears a meeting's marks once it has
// compared the rows they name with their stored digests. A row without marks
// still has the digests stored for it: `sync_row` is written only by
// gathering, which stores the digests of the values it read, and by the
// applier, which stores those of the values it writes (and those writes leave
// marks) and keeps the stored ones of the others. A meeting never offered is
// read whole and keeps no marks.
//
// `sync_unsent` names every meeting and dictation without a `sync_sent` or
// `sync_dictation_sent` row, so the tick's look for newly finished items
// walks these few instead of the whole library.
constexpr std::string_view kV70SyncChangeTracking = R"sql(
CREATE TABLE sync_changed_row (
  tbl TEXT NOT NULL,
  pk TEXT NOT NULL,
  meetingId TEXT NOT NULL,
  PRIMARY KEY (tbl, pk)
) WITHOUT ROWID;
CREATE INDEX sync_changed_row_meeting ON sync_changed_row(meetingId, tbl);
CREATE TABLE sync_reread_meeting (meetingId TEXT PRIMARY KEY NOT NULL) WITHOUT ROWID;
INSERT INTO sync_reread_meeting (meetingId) SELECT meetingId FROM sync_sent;
CREATE TRIGGER sync_changed_meeting_ai AFTER INSERT ON meeting
WHEN EXISTS (SELECT 1 FROM sync_sent WHERE meetingId = NEW.id) BEGIN
  INSERT INTO sync_changed_row (tbl, pk, meetingId) VALUES ('meeting', NEW.id, NEW.id)
    ON CONFLICT (tbl, pk) DO UPDATE SET meetingId = excluded.meetingId;
END;
CREATE TRIGGER sync_changed_meeting_au
  AFTER UPDATE OF id, title, humanTitle, startedAt, endedAt, state, humanNotes, source,
    contentKind, sourceFilename, sourceSizeBytes, sourceSampleRate, calendarEventId,
    calendarSource, recurringSeriesId, detectedApp, recordedOn, sourceLocks
  ON meeting WHEN EXISTS (SELECT 1 FROM sync_sent WHERE meetingId = NEW.id) BEGIN
  INSERT INTO sync_changed_row (tbl, pk, meetingId) VALUES ('meeting', NEW.id, NEW.id)
    ON CONFLICT (tbl, pk) DO UPDATE SET meetingId = excluded.meetingId;
END;
CREATE TRIGGER sync_changed_segment_ai AFTER INSERT ON segment
WHEN EXISTS (SELECT 1 FROM sync_sent WHERE meetingId = NEW.meetingId) BEGIN
  INSERT INTO sync_changed_row (tbl, pk, meetingId) VALUES ('segment', NEW.id, NEW.meetingId)
    ON CONFLICT (tbl, pk) DO UPDATE SET meetingId = excluded.meetingId;
END;
CREATE TRIGGER sync_changed_segment_au
  AFTER UPDATE OF id, meetingId, source, text, startTime, endTime, wordTimings, important,
    redacted, language, createdAt, embedding, embeddingWindowLenSec, embeddingAmbiguous
  ON segment WHEN EXISTS (SELECT 1 FROM sync_sent WHERE meetingId = NEW.meetingId) BEGIN
  INSERT INTO sync_changed_row (tbl, pk, meetingId) VALUES ('segment', NEW.id, NEW.meetingId)
    ON CONFLICT (tbl, pk) DO UPDATE SET meetingId = excluded.meetingId;
END;
CREATE TRIGGER sync_changed_summary_ai AFTER INSERT ON summary
WHEN EXISTS (SELECT 1 FROM sync_sent WHERE meetingId = NEW.meetingId) BEGIN
  INSERT INTO sync_changed_row (tbl, pk, meetingId) VALUES ('summary', NEW.id, NEW.meetingId)
    ON CONFLICT (tbl, pk) DO UPDATE SET meetingId = excluded.meetingId;
END;
CREATE TRIGGER sync_changed_summary_au
  AFTER UPDATE OF id, meetingId, kind, content, createdAt, generatedByProfileName,
    generatedByPromptName, cutOff
  ON summary WHEN EXISTS (SELECT 1 FROM sync_sent WHERE meetingId = NEW.meetingId) BEGIN
  INSERT INTO sync_changed_row (tbl, pk, meetingId) VALUES ('summary', NEW.id, NEW.meetingId)
    ON CONFLICT (tbl, pk) DO UPDATE SET meetingId = excluded.meetingId;
END;
CREATE TRIGGER sync_changed_note_ai AFTER INSERT ON note
WHEN EXISTS (SELECT 1 FROM sync_sent WHERE meetingId = NEW.meetingId) BEGIN
  INSERT INTO sync_changed_row (tbl, pk, meetingId) VALUES ('note', NEW.id, NEW.meetingId)
    ON CONFLICT (tbl, pk) DO UPDATE SET meetingId = excluded.meetingId;
END;
CREATE TRIGGER sync_changed_note_au
  AFTER UPDATE OF id, meetingId, segmentId, text, startTime, createdAt, updatedAt, author
  ON note WHEN EXISTS (SELECT 1 FROM sync_sent WHERE meetingId = NEW.meetingId) BEGIN
  INSERT INTO sync_changed_row (tbl, pk, meetingId) VALUES ('note', NEW.id, NEW.meetingId)
    ON CONFLICT (tbl, pk) DO UPDATE SET meetingId = excluded.meetingId;
END;
CREATE TRIGGER sync_changed_action_point_ai AFTER INSERT ON action_point
WHEN EXISTS (SELECT 1 FROM sync_sent WHERE meetingId = NEW.sourceMeetingId) BEGIN
  INSERT INTO sync_changed_row (tbl, pk, meetingId) VALUES ('action_point', NEW.id, NEW.sourceMeetingId)
    ON CONFLICT (tbl, pk) DO UPDATE SET meetingId = excluded.meetingId;
END;
CREATE TRIGGER sync_changed_action_point_au
  AFTER UPDATE OF id, sourceMeetingId, description, status, assigneeNameRaw, createdBy,
    createdAt, updatedAt
  ON action_point WHEN EXISTS (SELECT 1 FROM sync_sent WHERE meetingId = NEW.sourceMeetingId) BEGIN
  INSERT INTO sync_changed_row (tbl, pk, meetingId) VALUES ('action_point', NEW.id, NEW.sourceMeetingId)
    ON CONFLICT (tbl, pk) DO UPDATE SET meetingId = excluded.meetingId;
END;
CREATE TRIGGER sync_changed_action_point_meeting_ai AFTER INSERT ON action_point_meeting
WHEN EXISTS (SELECT 1 FROM sync_sent WHERE meetingId = NEW.meetingId) BEGIN
  INSERT INTO sync_changed_row (tbl, pk, meetingId) VALUES ('action_point_meeting', NEW.actionPointId || '|' || NEW.meetingId, NEW.meetingId)
    ON CONFLICT (tbl, pk) DO UPDATE SET meetingId = excluded.meetingId;
END;
CREATE TRIGGER sync_changed_action_point_meeting_au
  AFTER UPDATE OF actionPointId, meetingId, linkedAt
  ON action_point_meeting WHEN EXISTS (SELECT 1 FROM sync_sent WHERE meetingId = NEW.meetingId) BEGIN
  INSERT INTO sync_changed_row (tbl, pk, meetingId) VALUES ('action_point_meeting', NEW.actionPointId || '|' || NEW.meetingId, NEW.meetingId)
    ON CONFLICT (tbl, pk) DO UPDATE SET meetingId = excluded.meetingId;
END;
CREATE TRIGGER sync_changed_meeting_tag_ai AFTER INSERT ON meeting_tag
WHEN EXISTS (SELECT 1 FROM sync_sent WHERE meetingId = NEW.meetingId) BEGIN
  INSERT INTO sync_changed_row (tbl, pk, meetingId) VALUES ('meeting_tag', NEW.meetingId || '|' || NEW.tagId, NEW.meetingId)
    ON CONFLICT (tbl, pk) DO UPDATE SET meetingId = excluded.meetingId;
END;
CREATE TRIGGER sync_changed_meeting_tag_au
  AFTER UPDATE OF meetingId, tagId, addedAt
  ON meeting_tag WHEN EXISTS (SELECT 1 FROM sync_sent WHERE meetingId = NEW.meetingId) BEGIN
  INSERT INTO sync_changed_row (tbl, pk, meetingId) VALUES ('meeting_tag', NEW.meetingId || '|' || NEW.tagId, NEW.meetingId)
    ON CONFLICT (tbl, pk) DO UPDATE SET meetingId = excluded.meetingId;
END;
CREATE TABLE sync_unsent (
  kind TEXT NOT NULL,
  id TEXT NOT NULL,
  PRIMARY KEY (kind, id)
) WITHOUT ROWID;
INSERT INTO sync_unsent (kind, id)
  SELECT 'meeting', id FROM meeting m
  WHERE NOT EXISTS (SELECT 1 FROM sync_sent WHERE meetingId = m.id);
INSERT INTO sync_unsent (kind, id)
  SELECT 'dictation', id FROM dictation d
  WHERE NOT EXISTS (SELECT 1 FROM sync_dictation_sent WHERE dictationId = d.id);
CREATE TRIGGER sync_row_forgotten AFTER DELETE ON sync_row
WHEN OLD.tbl IN ('meeting', 'segment', 'summary', 'note', 'action_point',
                 'action_point_meeting', 'meeting_tag') BEGIN
  INSERT INTO sync_reread_meeting (meetingId)
    SELECT owner FROM (SELECT CASE OLD.tbl
        WHEN 'meeting' THEN OLD.pk
        WHEN 'segment' THEN (SELECT meetingId FROM segment WHERE id = OLD.pk)
        WHEN 'summary' THEN (SELECT meetingId FROM summary WHERE id = OLD.pk)
        WHEN 'note' THEN (SELECT meetingId FROM note WHERE id = OLD.pk)
        WHEN 'action_point' THEN (SELECT sourceMeetingId FROM action_point WHERE id = OLD.pk)
        WHEN 'action_point_meeting' THEN substr(OLD.pk, instr(OLD.pk, '|') + 1)
        ELSE substr(OLD.pk, 1, instr(OLD.pk, '|') - 1) END AS owner)
    WHERE owner IS NOT NULL
    ON CONFLICT DO NOTHING;
END;
CREATE TRIGGER sync_changed_meeting_ad AFTER DELETE ON meeting BEGIN
  DELETE FROM sync_changed_row WHERE meetingId = OLD.id;
  DELETE FROM sync_reread_meeting WHERE meetingId = OLD.id;
  DELETE FROM sync_unsent WHERE kind = 'meeting' AND id = OLD.id;
END;
CREATE TRIGGER sync_unsent_meeting_ai AFTER INSERT ON meeting
WHEN NOT EXISTS (SELECT 1 FROM sync_sent WHERE meetingId = NEW.id) BEGIN
  INSERT INTO sync_unsent (kind, id) VALUES ('meeting', NEW.id) ON CONFLICT DO NOTHING;
END;
CREATE TRIGGER sync_unsent_meeting_au AFTER UPDATE OF id ON meeting
WHEN OLD.id IS NOT NEW.id BEGIN
  DELETE FROM sync_unsent WHERE kind = 'meeting' AND id = OLD.id;
  INSERT INTO sync_unsent (kind, id) SELECT 'meeting', NEW.id
    WHERE NOT EXISTS (SELECT 1 FROM sync_sent WHERE meetingId = NEW.id) ON CONFLICT DO NOTHING;
END;
CREATE TRIGGER sync_sent_ai AFTER INSERT ON sync_sent BEGIN
  DELETE FROM sync_unsent WHERE kind = 'meeting' AND id = NEW.meetingId;
  INSERT INTO sync_reread_meeting (meetingId) VALUES (NEW.meetingId) ON CONFLICT DO NOTHING;
END;
CREATE TRIGGER sync_sent_au AFTER UPDATE OF meetingId ON sync_sent
WHEN OLD.meetingId IS NOT NEW.meetingId BEGIN
  INSERT INTO sync_unsent (kind, id) SELECT 'meeting', OLD.meetingId
    WHERE EXISTS (SELECT 1 FROM meeting WHERE id = OLD.meetingId) ON CONFLICT DO NOTHING;
  DELETE FROM sync_unsent WHERE kind = 'meeting' AND id = NEW.meetingId;
  INSERT INTO sync_reread_meeting (meetingId) VALUES (NEW.meetingId) ON CONFLICT DO NOTHING;
END;
CREATE TRIGGER sync_sent_ad AFTER DELETE ON sync_sent BEGIN
  INSERT INTO sync_unsent (kind, id) SELECT 'meeting', OLD.meetingId
    WHERE EXISTS (SELECT 1 FROM meeting WHERE id = OLD.meetingId) ON CONFLICT DO NOTHING;
END;
CREATE TRIGGER sync_unsent_dictation_ai AFTER INSERT ON dictation
WHEN NOT EXISTS (SELECT 1 FROM sync_dictation_sent WHERE dictationId = NEW.id) BEGIN
  INSERT INTO sync_unsent (kind, id) VALUES ('dictation', NEW.id) ON CONFLICT DO NOTHING;
END;
CREATE TRIGGER sync_unsent_dictation_au AFTER UPDATE OF id ON dictation
WHEN OLD.id IS NOT NEW.id BEGIN
  DELETE FROM sync_unsent WHERE kind = 'dictation' AND id = OLD.id;
  INSERT INTO sync_unsent (kind, id) SELECT 'dictation', NEW.id
    WHERE NOT EXISTS (SELECT 1 FROM sync_dictation_sent WHERE dictationId = NEW.id)
    ON CONFLICT DO NOTHING;
END;
CREATE TRIGGER sync_unsent_dictation_ad AFTER DELETE ON dictation BEGIN
  DELETE FROM sync_unsent WHERE kind = 'dictation' AND id = OLD.id;
END;
CREATE TRIGGER sync_dictation_sent_ai AFTER INSERT ON sync_dictation_sent BEGIN
  DELETE FROM sync_unsent WHERE kind = 'dictation' AND id = NEW.dictationId;
END;
CREATE TRIGGER sync_dictation_sent_au AFTER UPDATE OF dictationId ON sync_dictation_sent
WHEN OLD.dictationId IS NOT NEW.dictationId BEGIN
  INSERT INTO sync_unsent (kind, id) SELECT 'dictation', OLD.dictationId
    WHERE EXISTS (SELECT 1 FROM dictation WHERE id = OLD.dictationId) ON CONFLICT DO NOTHING;
  DELETE FROM sync_unsent WHERE kind = 'dictation' AND id = NEW.dictationId;
END;
CREATE TRIGGER sync_dictation_sent_ad AFTER DELETE ON sync_dictation_sent BEGIN
  INSERT INTO sync_unsent (kind, id) SELECT 'dictation', OLD.dictationId
    WHERE EXISTS (SELECT 1 FROM dictation WHERE id = OLD.dictationId) ON CONFLICT DO NOTHING;
END;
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

constexpr std::string_view kV72SteppedLineIndexMerges = R"sql(
INSERT INTO segment_fts (segment_fts, rank) VALUES ('automerge', 0);
INSERT INTO segment_stem_fts (segment_stem_fts, rank) VALUES ('automerge', 0);
)sql";

constexpr Migration kMigrations[] = {
    {"v65-speaker-meeting-stats", kV65SpeakerMeetingStats},
    {"v66-sync-edit-marks", kV66SyncEditMarks},
    {"v67-outbox-envelopes", kV67OutboxEnvelopes},
    {"v68-conferencing-providers-text", kV68ConferencingProvidersText},
    {"v69-voice-reference-origins", kV69VoiceReferenceOrigins},
    {"v70-sync-change-tracking", kV70SyncChangeTracking},
    {"v71-deferred-line-index", kV71DeferredLineIndex},
    {"v72-stepped-line-index-merges", kV72SteppedLineIndexMerges},
};

} // namespace

std::span<const Migration> v65_on() { return kMigrations; }

} // namespace vorma::app::database::migration_scripts

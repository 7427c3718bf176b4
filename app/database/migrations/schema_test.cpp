// The schema a fully migrated file ends with, compared object by object with the
// library's table definitions: columns in order with their declarations, foreign
// keys, indices, full-text tables and triggers.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/database/migrations/testing/test_db.h"

namespace vorma::app::database {
namespace {

using testing::TestDb;

// "name TYPE[ NOT NULL][ DEFAULT value][ PK position]" for every column, in order.
const std::map<std::string, std::vector<std::string>> kColumns = {
    {"meeting",
     {"id TEXT NOT NULL PK 1",
      "title TEXT",
      "startedAt REAL NOT NULL",
      "endedAt REAL",
      "state TEXT NOT NULL DEFAULT 'recording'",
      "humanNotes TEXT",
      "source TEXT NOT NULL DEFAULT 'auto-detected'",
      "calendarEventId TEXT",
      "calendarSource TEXT",
      "meetingUrl TEXT",
      "calendarConnectionId TEXT",
      "calendarId TEXT",
      "detectedApp TEXT",
      "recurringSeriesId TEXT",
      "micLocked INTEGER NOT NULL DEFAULT 0",
      "systemLocked INTEGER NOT NULL DEFAULT 0",
      "keepAudio INTEGER NOT NULL DEFAULT 0",
      "contentKind TEXT NOT NULL DEFAULT 'meeting'",
      "sourceFilename TEXT",
      "sourceSizeBytes INTEGER",
      "sourceSampleRate INTEGER",
      "summaryProfileId TEXT",
      "summaryPromptId TEXT",
      "scheduledStartAt REAL",
      "scheduledEndAt REAL",
      "scheduledTitle TEXT",
      "humanTitle TEXT",
      "agentWorkspaceId TEXT",
      "autoSummarize INTEGER",
      "skipAutoRecord INTEGER NOT NULL DEFAULT 0",
      "conferencingProviders TEXT",
      "startCause TEXT",
      "stopCause TEXT",
      "endApp TEXT",
      "userLinkedAt REAL",
      "recordedOn TEXT",
      "peopleTitle TEXT",
      "sourceLocks INTEGER",
      "calendarDescription TEXT",
      "externalRef TEXT"}},
    {"segment",
     {"id TEXT NOT NULL PK 1",
      "meetingId TEXT NOT NULL",
      "speakerId TEXT",
      "source TEXT NOT NULL",
      "text TEXT NOT NULL DEFAULT ''",
      "startTime REAL NOT NULL",
      "endTime REAL NOT NULL",
      "embedding BLOB",
      "createdAt REAL NOT NULL",
      "wordTimings TEXT",
      "manualAssignment INTEGER NOT NULL DEFAULT 0",
      "important INTEGER NOT NULL DEFAULT 0",
      "redacted INTEGER NOT NULL DEFAULT 0",
      "assignmentKind TEXT",
      "embeddingWindowStartSec INTEGER",
      "embeddingWindowLenSec INTEGER",
      "embeddingAmbiguous INTEGER NOT NULL DEFAULT 0",
      "language TEXT",
      "confidence REAL",
      "runnerUpSpeakerId TEXT",
      "runnerUpMargin REAL",
      "identifyDismissedAt REAL",
      "identifyVerdict TEXT",
      "matchRule TEXT",
      "copied INTEGER NOT NULL DEFAULT 0"}},
    {"speaker",
     {"id TEXT NOT NULL PK 1", "label TEXT", "embedding BLOB", "notes TEXT",
      "isUser INTEGER NOT NULL DEFAULT 0", "color INTEGER NOT NULL DEFAULT 1"}},
    {"speaker_email",
     {"speakerId TEXT NOT NULL PK 1", "email TEXT NOT NULL PK 2", "source TEXT NOT NULL",
      "createdAt REAL NOT NULL"}},
    {"speaker_group",
     {"id TEXT PK 1", "name TEXT NOT NULL", "hue INTEGER NOT NULL", "createdAt REAL NOT NULL"}},
    {"speaker_group_member",
     {"groupId TEXT NOT NULL PK 1", "speakerId TEXT NOT NULL PK 2", "addedAt REAL NOT NULL"}},
    {"speaker_group_vocab_term",
     {"id INTEGER PK 1", "groupId TEXT NOT NULL", "text TEXT NOT NULL", "createdAt REAL NOT NULL"}},
    {"voice_reference",
     {"speakerId TEXT NOT NULL PK 1", "slot INTEGER NOT NULL PK 2", "embedding BLOB NOT NULL",
      "audioClip BLOB", "duration REAL NOT NULL", "createdAt REAL NOT NULL",
      "ambiguous INTEGER NOT NULL DEFAULT 0", "meetingId TEXT", "segmentId TEXT", "source TEXT",
      "reviewedAt REAL"}},
    {"meeting_participant",
     {"meetingId TEXT NOT NULL PK 1", "speakerId TEXT NOT NULL PK 2", "addedAt REAL NOT NULL",
      "channel TEXT"}},
    {"meeting_removed_speaker",
     {"meetingId TEXT NOT NULL PK 1", "speakerId TEXT NOT NULL PK 2", "removedAt REAL NOT NULL"}},
    {"note",
     {"id TEXT NOT NULL PK 1", "meetingId TEXT NOT NULL", "segmentId TEXT",
      "text TEXT NOT NULL DEFAULT ''", "startTime REAL", "createdAt REAL NOT NULL",
      "updatedAt REAL NOT NULL", "author TEXT"}},
    {"summary",
     {"id TEXT NOT NULL PK 1", "meetingId TEXT NOT NULL", "kind TEXT NOT NULL",
      "content TEXT NOT NULL DEFAULT ''", "createdAt REAL NOT NULL", "generatedByProfileId TEXT",
      "generatedByProfileName TEXT", "generatedByPromptId TEXT", "generatedByPromptName TEXT",
      "cutOff INTEGER"}},
    {"action_point",
     {"id TEXT NOT NULL PK 1", "sourceMeetingId TEXT NOT NULL", "description TEXT NOT NULL",
      "status TEXT NOT NULL DEFAULT 'open'", "assigneeSpeakerId TEXT", "assigneeNameRaw TEXT",
      "createdBy TEXT NOT NULL DEFAULT 'user'", "createdAt REAL NOT NULL",
      "updatedAt REAL NOT NULL"}},
    {"action_point_meeting",
     {"actionPointId TEXT NOT NULL PK 1", "meetingId TEXT NOT NULL PK 2",
      "linkedAt REAL NOT NULL"}},
    {"tag",
     {"id TEXT PK 1", "name TEXT NOT NULL", "hue INTEGER NOT NULL", "createdAt REAL NOT NULL"}},
    {"meeting_tag",
     {"meetingId TEXT NOT NULL PK 1", "tagId TEXT NOT NULL PK 2", "addedAt REAL NOT NULL"}},
    {"screenshot",
     {"id TEXT NOT NULL PK 1", "meetingId TEXT NOT NULL", "segmentId TEXT",
      "startTime REAL NOT NULL", "width INTEGER NOT NULL", "height INTEGER NOT NULL",
      "createdAt REAL NOT NULL", "ocrText TEXT"}},
    {"activity",
     {"id INTEGER PK 1", "kind TEXT NOT NULL", "startedAt REAL NOT NULL", "reason TEXT NOT NULL",
      "label TEXT NOT NULL", "durationMs INTEGER NOT NULL", "outcome TEXT NOT NULL",
      "errorCode TEXT", "meetingId TEXT", "inputChars INTEGER", "details TEXT",
      "outputChars INTEGER", "provider TEXT", "model TEXT", "dataFlow TEXT",
      "contextTokens INTEGER", "clientName TEXT", "clientVersion TEXT"}},
    {"live_call",
     {"meetingId TEXT PK 1", "roomId TEXT NOT NULL", "hostToken TEXT NOT NULL",
      "callKey TEXT NOT NULL", "hostUrl TEXT NOT NULL", "guestUrl TEXT NOT NULL", "agenda TEXT",
      "seq INTEGER NOT NULL DEFAULT 0", "createdAt REAL NOT NULL"}},
    {"dictation",
     {"id TEXT NOT NULL PK 1", "text TEXT NOT NULL", "createdAt REAL NOT NULL",
      "durationMs INTEGER NOT NULL", "wordCount INTEGER NOT NULL", "cleanedText TEXT",
      "targetApp TEXT", "refinedWith TEXT"}},
    {"vocabulary_term", {"id INTEGER PK 1", "text TEXT NOT NULL", "createdAt REAL NOT NULL"}},
    {"vocabulary_term_alias",
     {"id INTEGER PK 1", "termId INTEGER NOT NULL", "text TEXT NOT NULL",
      "createdAt REAL NOT NULL"}},
    {"sync_dirty",
     {"kind TEXT NOT NULL PK 1", "id TEXT NOT NULL PK 2", "gen INTEGER NOT NULL DEFAULT 1"}},
    {"sync_row",
     {"tbl TEXT NOT NULL PK 1", "pk TEXT NOT NULL PK 2", "hashes BLOB NOT NULL",
      "clocks TEXT NOT NULL"}},
    {"sync_alias",
     {"kind TEXT NOT NULL PK 1", "remote_id TEXT NOT NULL PK 2", "local_id TEXT NOT NULL"}},
    {"sync_outbox",
     {"id INTEGER PK 1", "kind INTEGER NOT NULL", "payload BLOB NOT NULL",
      "recipients TEXT NOT NULL", "envelope_path TEXT", "message_id TEXT", "state TEXT NOT NULL",
      "created_at REAL NOT NULL", "meetings TEXT NOT NULL DEFAULT '[]'",
      "dictations TEXT NOT NULL DEFAULT '[]'"}},
    {"sync_outbox_envelope", {"entry_id INTEGER PK 1", "envelope_path TEXT", "message_id TEXT"}},
    {"sync_inbox",
     {"message_id TEXT PK 1", "sender TEXT NOT NULL", "kind INTEGER NOT NULL",
      "payload BLOB NOT NULL", "state TEXT NOT NULL", "attempts INTEGER NOT NULL DEFAULT 0",
      "hold_reason TEXT", "received_at REAL NOT NULL"}},
    {"sync_pending_row",
     {"id INTEGER PK 1", "sender TEXT NOT NULL", "tbl TEXT NOT NULL", "pk TEXT NOT NULL",
      "row_json TEXT NOT NULL", "parked_at REAL NOT NULL"}},
    {"sync_ledger", {"message_id TEXT PK 1", "applied_at REAL NOT NULL"}},
    {"sync_seq", {"peer TEXT NOT NULL PK 1", "direction TEXT NOT NULL PK 2", "n INTEGER NOT NULL"}},
    {"sync_state", {"k TEXT PK 1", "v TEXT NOT NULL"}},
    {"sync_sent", {"meetingId TEXT PK 1", "origin TEXT NOT NULL", "at REAL NOT NULL"}},
    {"sync_ready", {"meetingId TEXT PK 1", "at REAL NOT NULL"}},
    {"sync_owed", {"peer TEXT NOT NULL PK 1", "meetingId TEXT NOT NULL PK 2"}},
    {"sync_dictation_sent", {"dictationId TEXT PK 1", "origin TEXT NOT NULL", "at REAL NOT NULL"}},
    {"sync_owed_dictation", {"peer TEXT NOT NULL PK 1", "dictationId TEXT NOT NULL PK 2"}},
    {"sync_changed_row",
     {"tbl TEXT NOT NULL PK 1", "pk TEXT NOT NULL PK 2", "meetingId TEXT NOT NULL"}},
    {"sync_reread_meeting", {"meetingId TEXT NOT NULL PK 1"}},
    {"sync_unsent", {"kind TEXT NOT NULL PK 1", "id TEXT NOT NULL PK 2"}},
    {"meeting_copied",
     {"meetingId TEXT NOT NULL PK 1", "attributionDue INTEGER NOT NULL DEFAULT 1",
      "attributionGen INTEGER NOT NULL DEFAULT 0", "locksApplied INTEGER NOT NULL DEFAULT 0",
      "hintLocked INTEGER NOT NULL DEFAULT 0"}},
    {"calendar_connection",
     {"id TEXT NOT NULL PK 1", "providerKind TEXT NOT NULL", "accountId TEXT", "accountLabel TEXT",
      "status TEXT NOT NULL DEFAULT 'connected'", "createdAt REAL NOT NULL",
      "updatedAt REAL NOT NULL", "lastSyncedAt REAL"}},
    {"calendar_source_state",
     {"connectionId TEXT NOT NULL PK 1", "calendarId TEXT NOT NULL PK 2", "calendarLabel TEXT",
      "selected INTEGER NOT NULL DEFAULT 1", "syncCursor TEXT", "lastFullSyncAt REAL",
      "lastError TEXT", "isPrimary INTEGER NOT NULL DEFAULT 0", "calendarSourceLabel TEXT",
      "missingSince REAL"}},
    {"calendar_event_tombstone",
     {"calendarSource TEXT NOT NULL PK 1", "calendarConnectionId TEXT NOT NULL PK 2",
      "calendarId TEXT NOT NULL PK 3", "calendarEventId TEXT NOT NULL PK 4",
      "deletedAt REAL NOT NULL"}},
    {"meeting_attendee",
     {"meetingId TEXT NOT NULL", "email TEXT", "name TEXT", "responseStatus TEXT NOT NULL",
      "isOrganiser INTEGER NOT NULL DEFAULT 0", "isSelf INTEGER NOT NULL DEFAULT 0",
      "createdAt REAL NOT NULL"}},
    {"external_meeting_tombstone", {"externalRef TEXT NOT NULL PK 1", "deletedAt REAL NOT NULL"}},
    {"meeting_post_waiting", {"meetingId TEXT NOT NULL PK 1", "queuedAt REAL NOT NULL"}},
    {"insight_meeting",
     {"meetingId TEXT PK 1", "startedAt REAL NOT NULL", "endedAt REAL NOT NULL",
      "source TEXT NOT NULL", "detectedApp TEXT", "speakerCount INTEGER NOT NULL",
      "wordCount INTEGER NOT NULL", "speechSeconds REAL NOT NULL",
      "unassignedSeconds REAL NOT NULL", "questionCount INTEGER NOT NULL",
      "frozen INTEGER NOT NULL DEFAULT 0", "computedAt REAL NOT NULL"}},
    {"insight_meeting_speaker",
     {"meetingId TEXT NOT NULL PK 1", "speakerId TEXT NOT NULL PK 2", "wordCount INTEGER NOT NULL",
      "speechSeconds REAL NOT NULL", "turnCount INTEGER NOT NULL",
      "longestTurnSeconds REAL NOT NULL", "questionCount INTEGER NOT NULL",
      "answerCount INTEGER NOT NULL", "timedWords INTEGER NOT NULL", "timedSeconds REAL NOT NULL"}},
    {"insight_dictation_bucket",
     {"slotStart INTEGER NOT NULL PK 1", "targetApp TEXT NOT NULL DEFAULT '' PK 2",
      "lengthBucket INTEGER NOT NULL PK 3", "dictationCount INTEGER NOT NULL",
      "wordCount INTEGER NOT NULL", "durationMs INTEGER NOT NULL"}},
    {"insight_dirty", {"meetingId TEXT PK 1", "markedAt REAL NOT NULL"}},
    {"speaker_meeting_stat",
     {"speakerId TEXT NOT NULL PK 1", "meetingId TEXT NOT NULL PK 2",
      "segmentCount INTEGER NOT NULL", "speakingDurationMs INTEGER NOT NULL"}},
    {"insight_state", {"key TEXT PK 1", "value TEXT NOT NULL"}},
    {"segment_search_deferral", {"held INTEGER PK 1"}},
    {"_migrations", {"name TEXT NOT NULL PK 1", "appliedAt REAL NOT NULL"}},
};

// "column -> table(column) ON DELETE action" for every foreign key.
const std::map<std::string, std::vector<std::string>> kForeignKeys = {
    {"meeting", {"calendarConnectionId -> calendar_connection(id) ON DELETE SET NULL"}},
    {"segment",
     {"meetingId -> meeting(id) ON DELETE CASCADE",
      "runnerUpSpeakerId -> speaker(id) ON DELETE "
      "SET NULL",
      "speakerId -> speaker(id) ON DELETE SET NULL"}},
    {"speaker_email", {"speakerId -> speaker(id) ON DELETE CASCADE"}},
    {"speaker_group_member",
     {"groupId -> speaker_group(id) ON DELETE CASCADE",
      "speakerId -> speaker(id) ON DELETE CASCADE"}},
    {"speaker_group_vocab_term", {"groupId -> speaker_group(id) ON DELETE CASCADE"}},
    {"voice_reference",
     {"meetingId -> meeting(id) ON DELETE SET NULL", "segmentId -> segment(id) ON DELETE SET NULL",
      "speakerId -> speaker(id) ON DELETE CASCADE"}},
    {"meeting_participant",
     {"meetingId -> meeting(id) ON DELETE CASCADE", "speakerId -> speaker(id) ON DELETE CASCADE"}},
    {"meeting_removed_speaker",
     {"meetingId -> meeting(id) ON DELETE CASCADE", "speakerId -> speaker(id) ON DELETE CASCADE"}},
    {"note",
     {"meetingId -> meeting(id) ON DELETE CASCADE", "segmentId -> segment(id) ON DELETE SET NULL"}},
    {"summary", {"meetingId -> meeting(id) ON DELETE CASCADE"}},
    {"action_point",
     {"assigneeSpeakerId -> speaker(id) ON DELETE SET NULL",
      "sourceMeetingId -> meeting(id) ON DELETE CASCADE"}},
    {"action_point_meeting",
     {"actionPointId -> action_point(id) ON DELETE CASCADE",
      "meetingId -> meeting(id) ON DELETE CASCADE"}},
    {"meeting_tag",
     {"meetingId -> meeting(id) ON DELETE CASCADE", "tagId -> tag(id) ON DELETE CASCADE"}},
    {"screenshot",
     {"meetingId -> meeting(id) ON DELETE CASCADE", "segmentId -> segment(id) ON DELETE SET NULL"}},
    {"live_call", {"meetingId -> meeting(id) ON DELETE CASCADE"}},
    {"vocabulary_term_alias", {"termId -> vocabulary_term(id) ON DELETE CASCADE"}},
    {"meeting_copied", {"meetingId -> meeting(id) ON DELETE CASCADE"}},
    {"sync_outbox_envelope", {"entry_id -> sync_outbox(id) ON DELETE CASCADE"}},
    {"calendar_source_state", {"connectionId -> calendar_connection(id) ON DELETE CASCADE"}},
    {"meeting_attendee", {"meetingId -> meeting(id) ON DELETE CASCADE"}},
    {"meeting_post_waiting", {"meetingId -> meeting(id) ON DELETE CASCADE"}},
};

// "name[ UNIQUE] ON table(key, ...)[ WHERE condition]"; an expression key reads "<expr>".
const std::vector<std::string> kIndices = {
    "idx_action_point_assignee ON action_point(assigneeSpeakerId)",
    "idx_action_point_meeting_meeting ON action_point_meeting(meetingId)",
    "idx_action_point_source ON action_point(sourceMeetingId)",
    "idx_activity_kind_started ON activity(kind, startedAt DESC, id DESC)",
    "idx_calendar_connection_account UNIQUE ON calendar_connection(providerKind, accountId)",
    "idx_calendar_connection_eventkit UNIQUE ON calendar_connection(providerKind) WHERE "
    "providerKind = 'eventKit'",
    "idx_insight_meeting_speaker_speaker ON insight_meeting_speaker(speakerId)",
    "idx_insight_meeting_started ON insight_meeting(startedAt)",
    "idx_meeting_attendee_email ON meeting_attendee(email)",
    "idx_meeting_attendee_meeting ON meeting_attendee(meetingId)",
    "idx_meeting_calendar_event UNIQUE ON meeting(calendarSource, calendarConnectionId, "
    "calendarId, calendarEventId) WHERE state = 'scheduled'",
    "idx_meeting_calendar_event_any ON meeting(calendarSource, calendarConnectionId, calendarId, "
    "calendarEventId)",
    "idx_meeting_external_ref UNIQUE ON meeting(externalRef) WHERE externalRef IS NOT NULL",
    "idx_meeting_participant_meeting ON meeting_participant(meetingId)",
    "idx_note_meetingId ON note(meetingId)",
    "idx_note_segmentId ON note(segmentId)",
    "idx_screenshot_meetingId ON screenshot(meetingId)",
    "idx_screenshot_segmentId ON screenshot(segmentId)",
    "idx_segment_meeting_speaker ON segment(meetingId, speakerId)",
    "idx_segment_speakerId ON segment(speakerId)",
    "idx_segment_startTime ON segment(meetingId, startTime)",
    "idx_speaker_email_email UNIQUE ON speaker_email(email)",
    "idx_speaker_is_user UNIQUE ON speaker(isUser) WHERE isUser = 1",
    "idx_speaker_meeting_stat_meeting ON speaker_meeting_stat(meetingId)",
    "idx_summary_meetingId ON summary(meetingId)",
    "idx_vocab_alias_term_text UNIQUE ON vocabulary_term_alias(termId, <expr>)",
    "idx_vocabulary_term_text_unique UNIQUE ON vocabulary_term(<expr>)",
    "idx_voice_reference_meeting ON voice_reference(meetingId)",
    "idx_voice_reference_review ON voice_reference(speakerId, ambiguous, reviewedAt)",
    "idx_voice_reference_segment ON voice_reference(segmentId)",
    "meeting_tag_by_meeting ON meeting_tag(meetingId)",
    "meeting_tag_by_tag ON meeting_tag(tagId)",
    "speaker_group_member_by_group ON speaker_group_member(groupId)",
    "speaker_group_member_by_speaker ON speaker_group_member(speakerId)",
    "speaker_group_vocab_by_group ON speaker_group_vocab_term(groupId)",
    "sync_changed_row_meeting ON sync_changed_row(meetingId, tbl)",
    "sync_outbox_named_envelope ON sync_outbox(envelope_path) WHERE envelope_path IS NOT NULL",
    "sync_outbox_state ON sync_outbox(state)",
    "sync_pending_row_sender ON sync_pending_row(sender)",
    "tag_name_nocase ON tag(name COLLATE NOCASE)",
};

// "name ON table" for every trigger, in the byte order of the names, because the test compares
// this list position by position with a query sorted by name. An entry added out of order fails
// even when the trigger exists. For instance sync_changed_action_point_au comes before
// sync_changed_action_point_meeting_ai, since 'a' sorts before 'm'. Only the name and the table
// are compared, so a change to a trigger's body or event needs no edit here.
const std::vector<std::string> kTriggers = {
    "insight_dirty_meeting_au ON meeting",
    "insight_dirty_segment_ad ON segment",
    "insight_dirty_segment_ai ON segment",
    "insight_dirty_segment_au ON segment",
    "meeting_lock_changed ON meeting",
    "screenshot_fts_ad ON screenshot",
    "screenshot_fts_ai ON screenshot",
    "screenshot_fts_au ON screenshot",
    "segment_char_fts_ad ON segment",
    "segment_char_fts_ai ON segment",
    "segment_char_fts_au ON segment",
    "segment_fts_ad ON segment",
    "segment_fts_ai ON segment",
    "segment_fts_au ON segment",
    "segment_stem_fts_ad ON segment",
    "segment_stem_fts_ai ON segment",
    "segment_stem_fts_au ON segment",
    "speaker_meeting_stat_segment_ad ON segment",
    "speaker_meeting_stat_segment_ai ON segment",
    "speaker_meeting_stat_segment_au ON segment",
    "sync_changed_action_point_ai ON action_point",
    "sync_changed_action_point_au ON action_point",
    "sync_changed_action_point_meeting_ai ON action_point_meeting",
    "sync_changed_action_point_meeting_au ON action_point_meeting",
    "sync_changed_meeting_ad ON meeting",
    "sync_changed_meeting_ai ON meeting",
    "sync_changed_meeting_au ON meeting",
    "sync_changed_meeting_tag_ai ON meeting_tag",
    "sync_changed_meeting_tag_au ON meeting_tag",
    "sync_changed_note_ai ON note",
    "sync_changed_note_au ON note",
    "sync_changed_segment_ai ON segment",
    "sync_changed_segment_au ON segment",
    "sync_changed_summary_ai ON summary",
    "sync_changed_summary_au ON summary",
    "sync_dictation_deleted ON dictation",
    "sync_dictation_sent_ad ON sync_dictation_sent",
    "sync_dictation_sent_ai ON sync_dictation_sent",
    "sync_dictation_sent_au ON sync_dictation_sent",
    "sync_edit_action_point_ai ON action_point",
    "sync_edit_action_point_au ON action_point",
    "sync_edit_action_point_meeting_ai ON action_point_meeting",
    "sync_edit_action_point_meeting_au ON action_point_meeting",
    "sync_edit_dictation_ai ON dictation",
    "sync_edit_dictation_au ON dictation",
    "sync_edit_meeting_ai ON meeting",
    "sync_edit_meeting_au ON meeting",
    "sync_edit_meeting_tag_ai ON meeting_tag",
    "sync_edit_meeting_tag_au ON meeting_tag",
    "sync_edit_note_ai ON note",
    "sync_edit_note_au ON note",
    "sync_edit_segment_ai ON segment",
    "sync_edit_segment_au ON segment",
    "sync_edit_summary_ai ON summary",
    "sync_edit_summary_au ON summary",
    "sync_edit_tag_ai ON tag",
    "sync_edit_tag_au ON tag",
    "sync_meeting_deleted ON meeting",
    "sync_row_forgotten ON sync_row",
    "sync_segment_redacted ON segment",
    "sync_sent_ad ON sync_sent",
    "sync_sent_ai ON sync_sent",
    "sync_sent_au ON sync_sent",
    "sync_unsent_dictation_ad ON dictation",
    "sync_unsent_dictation_ai ON dictation",
    "sync_unsent_dictation_au ON dictation",
    "sync_unsent_meeting_ai ON meeting",
    "sync_unsent_meeting_au ON meeting",
};

// The stored definitions of the full-text tables, the CHECK constraints and the
// case-insensitive uniques that the column listing above cannot show.
const std::vector<std::pair<std::string, std::string>> kDefinitionParts = {
    {"segment_fts", "USING fts5(text, content='segment', content_rowid='rowid')"},
    {"segment_stem_fts",
     "USING fts5(text, content='segment', content_rowid='rowid', tokenize='porter unicode61')"},
    {"screenshot_fts", "USING fts5(text, content='screenshot', content_rowid='rowid')"},
    {"segment_char_fts", "USING fts5(text, tokenize = \"unicode61 categories 'L* N* Co M*'\")"},
    {"segment", "assignmentKind TEXT CHECK (assignmentKind IS NULL OR assignmentKind IN ('manual', "
                "'matched', 'default', 'locked'))"},
    {"segment", "matchRule TEXT CHECK (matchRule IS NULL OR matchRule IN ('flat', 'margin', "
                "'anchor'))"},
    {"meeting", "recordedOn TEXT CHECK (recordedOn IS NULL OR recordedOn IN ('phone', 'watch'))"},
    {"meeting_participant", "channel TEXT CHECK (channel IS NULL OR channel IN ('mic', "
                            "'system'))"},
    {"segment_search_deferral", "held INTEGER PRIMARY KEY CHECK (held = 1)"},
    {"speaker", "color INTEGER NOT NULL DEFAULT 1 CHECK (color >= 1)"},
    {"voice_reference", "slot INTEGER NOT NULL CHECK(slot >= 0 AND slot <= 2)"},
    {"tag", "name TEXT NOT NULL UNIQUE COLLATE NOCASE"},
    {"tag", "hue INTEGER NOT NULL CHECK (hue >= 0 AND hue < 360)"},
    {"speaker_group", "name TEXT NOT NULL UNIQUE COLLATE NOCASE"},
    {"speaker_group", "hue INTEGER NOT NULL CHECK (hue >= 0 AND hue < 360)"},
    {"vocabulary_term", "id INTEGER PRIMARY KEY AUTOINCREMENT"},
};

// Cuts the text a query returns into one string per row, at every ';'. The tests rely on this
// separator, so no selected value may contain a semicolon itself. Empty fields are kept: "a;;b"
// gives "a", "" and "b", and a trailing ';' gives a final empty string.
std::vector<std::string> split(const std::string& rows) {
  std::vector<std::string> out;
  // No rows must become an empty vector. Without this return the loop would push one empty string,
  // and every table without foreign keys would fail its comparison with an empty list.
  if (rows.empty()) return out;
  // The loop has no condition of its own. It ends when no further ';' is found, after the last
  // piece has been pushed. For "a;b" the first pass pushes "a" and moves start to 2, and the
  // second finds no separator, pushes "b" and returns.
  for (std::size_t start = 0;;) {
    const auto end = rows.find(';', start);
    // On the last piece end is npos, so end - start is still a huge count, which substr cuts down
    // to the rest of the string. That is why the push can come before the npos check.
    out.push_back(rows.substr(start, end - start));
    if (end == std::string::npos) return out;
    start = end + 1;
  }
}

// Fixture for the tests below. GoogleTest builds a new object for each TEST_F, so each test has
// its own db member and runs the migrations again. The tests only read the resulting schema and do
// not depend on the order in which they run.
class LibrarySchema : public ::testing::Test {
protected:
  // Runs after db is constructed and before the test body, so every query below sees the schema as
  // it stands after the last migration.
  void SetUp() override { db.migrate_all(); }
  TestDb db;
};

// Compares the whole sorted list of table names, so an unexpected table fails just as a missing
// one does. A migration that adds an ordinary table needs an entry in kColumns, and one that drops
// a table needs its entry removed. The other loops over kColumns then pick up the change by
// themselves.
TEST_F(LibrarySchema, HasExactlyTheLibraryTables) {
  std::vector<std::string> expected;
  for (const auto& [table, columns] : kColumns)
    expected.push_back(table);
  // The full-text tables have no entry in kColumns, so their names are added by hand. SQLite lists
  // virtual tables with type 'table' as well, which is why the query returns them. What they index
  // and how they tokenize is checked through kDefinitionParts instead.
  for (const char* fts : {"screenshot_fts", "segment_char_fts", "segment_fts", "segment_stem_fts"})
    expected.push_back(fts);
  // The map is already in order, but the full-text names were appended at its end. Sorting puts
  // segment_char_fts right after segment, where the query has it. SQLite's default ordering and
  // std::string both compare bytes, so "_migrations" comes first in both lists. In the query the
  // underscores are escaped because a bare '_' in LIKE matches any character. The second pattern
  // needs an underscore after "_fts", so it drops segment_fts_data but keeps segment_fts. The
  // first drops SQLite's internal tables, such as the sqlite_sequence that AUTOINCREMENT creates.
  std::sort(expected.begin(), expected.end());
  // The full-text tables' own storage tables are left out.
  EXPECT_EQ(split(db.rows("SELECT name FROM sqlite_master WHERE type = 'table' "
                          "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
                          "AND name NOT LIKE '%\\_fts\\_%' ESCAPE '\\' ORDER BY name")),
            expected);
}

// Rebuilds the kColumns notation for each table from SQLite's own column listing and compares it
// as an ordered list. A column in the wrong position therefore fails, as does a changed type,
// default or key position. A table that does not exist yields no rows and fails against its
// non-empty list.
TEST_F(LibrarySchema, ColumnsHaveTheirDeclarationsInOrder) {
  for (const auto& [table, columns] : kColumns) {
    // Builds one text per column. dflt_value holds the default as SQL text, so string defaults
    // keep their quotes, and it is NULL when there is none. Joining NULL with || gives NULL, which
    // coalesce turns into nothing. pk is 0 outside the primary key and otherwise the position in
    // it, counted from 1. So targetApp in insight_dictation_bucket reads "targetApp TEXT NOT NULL
    // DEFAULT '' PK 2". notnull is a separate flag, so "id TEXT PK 1" and "id TEXT NOT NULL PK 1"
    // are different declarations. It is quoted because NOTNULL is an SQL keyword.
    const std::string sql =
        "SELECT name || ' ' || type || CASE WHEN \"notnull\" THEN ' NOT NULL' ELSE '' END"
        " || coalesce(' DEFAULT ' || dflt_value, '')"
        " || CASE WHEN pk > 0 THEN ' PK ' || pk ELSE '' END"
        " FROM pragma_table_info('" +
        table + "') ORDER BY cid";
    // EXPECT lets the loop go on after a mismatch, so one run reports every table that differs.
    // The streamed name tells which pass of the loop failed.
    EXPECT_EQ(split(db.rows(sql)), columns) << table;
  }
}

// Walks kColumns rather than kForeignKeys, so tables without an entry in kForeignKeys are checked
// too and must have no foreign key at all. An entry in kForeignKeys is looked up only if its table
// is also a key of kColumns.
TEST_F(LibrarySchema, ForeignKeysReferenceTheirTablesWithTheirDeleteActions) {
  for (const auto& [table, unused] : kColumns) {
    // One text per foreign key column, sorted by the referencing column and not by declaration
    // order. The lists in kForeignKeys must follow that order: for segment it is meetingId,
    // runnerUpSpeakerId, speakerId. The names from, table and to are SQL keywords and need their
    // quotes. A key declared without a delete action is reported as "NO ACTION", so it cannot pass
    // for a CASCADE or SET NULL entry.
    const std::string sql = "SELECT \"from\" || ' -> ' || \"table\" || '(' || \"to\" || ') "
                            "ON DELETE ' || on_delete FROM pragma_foreign_key_list('" +
                            table + "') ORDER BY \"from\"";
    // A table that is not found is expected to have an empty list, which matches the empty vector
    // that split returns when the query has no rows.
    const auto found = kForeignKeys.find(table);
    EXPECT_EQ(split(db.rows(sql)),
              found == kForeignKeys.end() ? std::vector<std::string>{} : found->second)
        << table;
  }
}

TEST_F(LibrarySchema, HasExactlyTheNamedIndices) {
  std::vector<std::string> actual;
  for (const auto& row :
       split(db.rows("SELECT name || '|' || tbl_name || '|' || sql FROM sqlite_master "
                     "WHERE type = 'index' AND sql IS NOT NULL ORDER BY name"))) {
    // The three values arrive joined by '|', and only the first two bars separate them. For
    // "idx_note_meetingId|note|CREATE INDEX ..." bar is 18 and bar2 is 23, so the table is the 4
    // characters from 19 on. Neither an index name nor a table name may contain a bar.
    const auto bar = row.find('|');
    const auto bar2 = row.find('|', bar + 1);
    const std::string name = row.substr(0, bar);
    const std::string table = row.substr(bar + 1, bar2 - bar - 1);
    // Takes everything after the second bar, so a || operator inside an index expression or
    // condition stays intact.
    const std::string sql = row.substr(bar2 + 1);
    std::string keys;
    for (const auto& key :
         split(db.rows("SELECT coalesce(name, '<expr>') || CASE WHEN coll <> 'BINARY' THEN "
                       "' COLLATE ' || coll ELSE '' END || CASE WHEN desc THEN ' DESC' ELSE '' "
                       "END FROM pragma_index_xinfo('" +
                       name + "') WHERE key = 1 ORDER BY seqno")))
      keys += (keys.empty() ? "" : ", ") + key;
    // Uniqueness is reported only in the list of a table's indices, so the query goes through the
    // table and picks out this index by name. The flag comes back as text and is compared with
    // "1".
    const bool unique = db.rows("SELECT \"unique\" FROM pragma_index_list('" + table +
                                "') WHERE name = '" + name + "'") == "1";
    // The condition of a partial index is available only in the stored SQL, so it is cut out as
    // text from the first " WHERE " to the end. The leading space is kept and separates it from
    // the key list, as in "idx_speaker_is_user UNIQUE ON speaker(isUser) WHERE isUser = 1". Line
    // breaks are not folded here, so a migration must write WHERE in capitals between two spaces
    // and spell the condition exactly as kIndices does.
    const auto where = sql.find(" WHERE ");
    actual.push_back(name + (unique ? " UNIQUE" : "") + " ON " + table + "(" + keys + ")" +
                     (where == std::string::npos ? "" : sql.substr(where)));
  }
  // Both lists are in byte order of the name, so a new index must go into kIndices at its sorted
  // place. idx_vocab_alias_term_text precedes idx_vocabulary_term_text_unique because '_' sorts
  // before 'u'.
  EXPECT_EQ(actual, kIndices);
}

// Selects only the name and the table. A trigger's stored SQL has semicolons between its
// statements, so split would break it into pieces if it were selected as well.
TEST_F(LibrarySchema, HasExactlyTheNamedTriggers) {
  EXPECT_EQ(split(db.rows("SELECT name || ' ON ' || tbl_name FROM sqlite_master "
                          "WHERE type = 'trigger' ORDER BY name")),
            kTriggers);
}

// Searches the stored CREATE statement for each fragment, because the column listing reports no
// CHECK, UNIQUE, COLLATE or tokenizer. A table may have several fragments, and their order does
// not matter. SQLite keeps a declaration as it was written, so case and spacing count:
// "CHECK(slot" and "CHECK (color" each follow their own table.
TEST_F(LibrarySchema, StoredDefinitionsCarryTheirConstraints) {
  for (const auto& [table, part] : kDefinitionParts) {
    // Line breaks inside a declaration are not part of it.
    std::string sql;
    // Copies the statement character by character while folding its whitespace. If no object has
    // this name the text stays empty, and the search below fails because no fragment is empty.
    for (char c : db.rows("SELECT sql FROM sqlite_master WHERE name = '" + table + "'")) {
      // The newline has to become a space before the next check, so that a line break and the
      // indentation after it count as one run.
      if (c == '\n') c = ' ';
      // Drops a space that follows a space already kept, so "a,\n    b" becomes "a, b". Fragments
      // in kDefinitionParts must therefore use single spaces. Tabs are not folded and would stay
      // in the text.
      if (c == ' ' && !sql.empty() && sql.back() == ' ') continue;
      sql += c;
    }
    // The message prints the folded statement and not the stored one, so the fragment can be
    // compared with exactly the text that was searched.
    EXPECT_NE(sql.find(part), std::string::npos) << table << " lacks: " << part << "\n" << sql;
  }
}

} // namespace
} // namespace vorma::app::database

/*
 * Holds the fixed catalogue of tables that take part in sync: which columns travel, which of those
 * are blobs, which stay local, and which columns point at other tables. The name lists feed
 * kTables, and the lookup functions and SyncTable methods search them linearly by exact name.
 * Spans and pointers handed out refer to constants in this file, so callers need not free or copy
 * them.
 */
#include "vorma-sync-core/exchange/catalogue.h"

#include <algorithm>

namespace vorma::sync {
namespace {

using Names = std::string_view;

// Order matters: column_index() returns a position in this list, so inserting or moving a name
// shifts the index of those after it.
constexpr Names kMeetingSynced[] = {
    "id",          "title",          "humanTitle",      "startedAt",        "endedAt",
    "state",       "humanNotes",     "source",          "contentKind",      "sourceFilename",
    "sourceSizeBytes", "sourceSampleRate", "calendarEventId", "calendarSource",
    "recurringSeriesId", "detectedApp", "recordedOn",   "sourceLocks"};
constexpr Names kMeetingLocal[] = {
    "peopleTitle", "calendarConnectionId", "calendarId", "scheduledStartAt", "scheduledEndAt",
    "scheduledTitle", "meetingUrl", "conferencingProviders", "calendarDescription", "externalRef",
    "micLocked", "systemLocked", "keepAudio", "skipAutoRecord", "startCause", "stopCause",
    "endApp", "userLinkedAt", "agentWorkspaceId", "autoSummarize", "summaryProfileId",
    "summaryPromptId"};

constexpr Names kSegmentSynced[] = {
    "id",        "meetingId", "source",   "text",      "startTime", "endTime",
    "wordTimings", "important", "redacted", "language", "createdAt", "embedding",
    "embeddingWindowLenSec", "embeddingAmbiguous"};
// Blob columns are a subset: "embedding" is listed among the synced columns as well, so
// is_synced() and is_blob() are both true for it.
constexpr Names kSegmentBlob[] = {"embedding"};
constexpr Names kSegmentLocal[] = {
    "copied", "speakerId", "assignmentKind", "manualAssignment", "embeddingWindowStartSec",
    "confidence", "runnerUpSpeakerId", "runnerUpMargin", "identifyDismissedAt", "identifyVerdict",
    "matchRule"};

constexpr Names kSummarySynced[] = {"id", "meetingId", "kind", "content", "createdAt",
                                    "generatedByProfileName", "generatedByPromptName", "cutOff"};
// The profile and prompt ids stay local, while their names are in the synced list.
constexpr Names kSummaryLocal[] = {"generatedByProfileId", "generatedByPromptId"};

constexpr Names kNoteSynced[] = {"id", "meetingId", "segmentId", "text",
                                 "startTime", "createdAt", "updatedAt", "author"};

constexpr Names kActionPointSynced[] = {"id", "sourceMeetingId", "description", "status",
                                        "assigneeNameRaw", "createdBy", "createdAt", "updatedAt"};
// No table in this catalogue holds speakers, so the speaker id stays local while assigneeNameRaw
// is synced.
constexpr Names kActionPointLocal[] = {"assigneeSpeakerId"};

constexpr Names kTagSynced[] = {"id", "name", "hue", "createdAt"};

constexpr Names kDictationSynced[] = {"id", "text", "cleanedText", "createdAt",
                                      "durationMs", "wordCount", "targetApp", "refinedWith"};

constexpr Names kActionPointMeetingSynced[] = {"actionPointId", "meetingId", "linkedAt"};
constexpr Names kMeetingTagSynced[] = {"meetingId", "tagId", "addedAt"};

using KeyPair = std::pair<std::string_view, std::string_view>;

// The key pair is set for the two link tables, which have no "id" column and are identified by two
// columns together. The last value names the column holding the meeting's id, which is "id" for
// meeting itself; tag and dictation belong to no meeting and have none.
const std::array<SyncTable, 9> kTables = {{
    {"meeting", kMeetingSynced, {}, kMeetingLocal, std::nullopt, "id"},
    {"segment", kSegmentSynced, kSegmentBlob, kSegmentLocal, std::nullopt, "meetingId"},
    {"summary", kSummarySynced, {}, kSummaryLocal, std::nullopt, "meetingId"},
    {"note", kNoteSynced, {}, {}, std::nullopt, "meetingId"},
    {"action_point", kActionPointSynced, {}, kActionPointLocal, std::nullopt, "sourceMeetingId"},
    {"tag", kTagSynced, {}, {}, std::nullopt, std::nullopt},
    {"dictation", kDictationSynced, {}, {}, std::nullopt, std::nullopt},
    {"action_point_meeting", kActionPointMeetingSynced, {}, {},
     KeyPair{"actionPointId", "meetingId"}, "meetingId"},
    {"meeting_tag", kMeetingTagSynced, {}, {}, KeyPair{"meetingId", "tagId"}, "meetingId"},
}};

// Each row reads child table, column, parent table. A table may have several rows: a note points
// at its meeting and at a segment. In kTables each parent stands before its children.
constexpr SyncParent kParents[] = {
    {"segment", "meetingId", "meeting"},
    {"summary", "meetingId", "meeting"},
    {"note", "meetingId", "meeting"},
    {"note", "segmentId", "segment"},
    {"action_point", "sourceMeetingId", "meeting"},
    {"action_point_meeting", "actionPointId", "action_point"},
    {"action_point_meeting", "meetingId", "meeting"},
    {"meeting_tag", "meetingId", "meeting"},
    {"meeting_tag", "tagId", "tag"},
};

bool holds(std::span<const std::string_view> names, std::string_view name) {
  return std::ranges::find(names, name) != names.end();
}

} // namespace

bool SyncTable::is_synced(std::string_view column) const { return holds(synced_columns, column); }

bool SyncTable::is_blob(std::string_view column) const { return holds(blob_columns, column); }

// For segment, "embedding" gives 11, while the local column "copied" gives nullopt.
std::optional<std::size_t> SyncTable::column_index(std::string_view column) const {
  const auto at = std::ranges::find(synced_columns, column);
  if (at == synced_columns.end()) return std::nullopt;
  return static_cast<std::size_t>(at - synced_columns.begin());
}

std::span<const SyncTable> sync_tables() { return kTables; }

// Returns nullptr for a name outside the catalogue, so check the result before using it.
const SyncTable* find_sync_table(std::string_view name) {
  const auto at = std::ranges::find(kTables, name, &SyncTable::name);
  return at == kTables.end() ? nullptr : &*at;
}

// True for four synced columns, which sit at the end of their tables' lists; other names,
// including unknown tables, give false.
bool is_optional_column(std::string_view table, std::string_view column) {
  return (table == "meeting" && (column == "recordedOn" || column == "sourceLocks")) ||
         (table == "note" && column == "author") || (table == "summary" && column == "cutOff");
}

std::span<const SyncParent> sync_parents() { return kParents; }

} // namespace vorma::sync

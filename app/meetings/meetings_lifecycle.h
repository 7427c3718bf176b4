// Lifecycle writes of meeting rows outside the live recording loop: the row a
// recording start makes (or parks until the models are ready), manual
// scheduled meetings, the reaping of a parked start, the finishing of imports
// and their promotion to meetings. Also the device owner's microphone
// participation and the test whether a meeting carries user-written content.
//
//   auto meeting = create_meeting(pool, id, now_seconds(), "manual", std::nullopt,
//                                 StartCause::User, "recording");
//   auto tx = (*writer)->begin();
//   if (auto s = finalize_meeting_times(tx->connection(), id, start, end, now); !s) return s;
//   commit_transaction(*tx);
//
// Nothing here logs or announces changes: each returns its result or the
// error text, and the caller reports and emits `db:invalidated`. Operations
// given the pool take the writer themselves; those given a connection run on
// the caller's open transaction.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/meetings/meeting.h"
#include "app/meetings/meeting_provenance.h" // StartCause, stored as its text
#include "vorma-core/error.h"

namespace vorma::app::database {
class Connection;
class DbPool;
} // namespace vorma::app::database

namespace vorma::app::meetings {

// The placeholder title of a meeting nobody named.
inline constexpr std::string_view kNewRecordingTitle = "New recording";

// Whether the `meeting` row in scope holds something the user wrote: its
// humanNotes (NULL as empty) or one of its notes is non-empty after SQL TRIM,
// which strips spaces only. Recording control's discard path uses the same
// text, so the two decisions cannot drift apart.
inline constexpr std::string_view kUserContentCondition =
    "(TRIM(COALESCE(meeting.humanNotes, '')) != '' OR EXISTS (SELECT 1 FROM note "
    "WHERE note.meetingId = meeting.id AND TRIM(note.text) != ''))";

// Inserts a row titled "New recording" in `state` ('starting' for a parked
// start, 'recording' for an immediate one) and, unless `source` is
// "imported", makes the device owner its microphone participant, in one
// transaction. Gives the meeting built from the written values (not read
// back). Failures: "Failed to begin create_meeting transaction: {}",
// "Failed to insert meeting: {}", "Failed to stamp start cause: {}", the owner
// tagging's text, "Failed to commit create_meeting transaction: {}".
Result<Meeting> create_meeting(database::DbPool& db, std::string_view meeting_id, double started_at,
                               std::string_view source, std::optional<std::string> detected_app,
                               std::optional<StartCause> start_cause, std::string_view state);

// The source of a recording whose row was lost: what a recording started
// by hand gets, as nothing tells how it began.
inline constexpr std::string_view kRecoveredSource = "manual";

// An ended recording for audio whose row was lost: `create_meeting`'s row
// (the device owner its participant) ended at `ended_at` with stop cause
// 'recovered', in one transaction. Failures: `create_meeting`'s texts,
// "Failed to end recovered meeting {id}: {}".
Status create_recovered_meeting(database::DbPool& db, std::string_view meeting_id,
                                double started_at, double ended_at);

// A 'scheduled' row with source 'manual', ending `duration_minutes` after its
// start when given. Gives the meeting as stored. Failures: "Failed to begin
// manual meeting transaction: {}", `insert_manual_meeting`'s texts, "Failed to
// commit manual meeting: {}".
Result<Meeting> create_manual_meeting(database::DbPool& db, std::string_view meeting_id,
                                      std::string_view title, double started_at,
                                      std::optional<double> duration_minutes,
                                      std::optional<std::string> human_notes,
                                      std::optional<std::string> meeting_url);

// The title a manual meeting is stored under: `title` unchanged when it shows
// something, else "New recording". A title of only white space and characters
// that draw nothing (U+200B, U+200D, ...) is no title, as the empty one the
// schedule dialog sends when its title field is left empty.
std::string effective_manual_title(std::string_view title);
// The same test: whether `title` is not blank (`text::is_blank`).
bool title_present(std::string_view title);

// On the caller's transaction: inserts the manual scheduled row (the given
// title doubles as scheduledTitle and humanTitle when present) and tags the
// device owner. Failures: "Failed to insert manual meeting: {}", the tagging's.
Status insert_manual_meeting(database::Connection& conn, std::string_view meeting_id,
                             std::string_view title, double started_at,
                             std::optional<double> ended_at,
                             const std::optional<std::string>& human_notes,
                             const std::optional<std::string>& meeting_url);

// The speaker marked isUser, if any. Failure: "Failed to fetch user speaker id: {}".
Result<std::optional<std::string>> fetch_user_speaker_id(database::Connection& conn);

// Makes the device owner a participant of the meeting on the 'mic' channel
// (an existing participation keeps its addedAt and moves to 'mic'), unless
// the user removed the owner from that meeting; no owner: nothing. Failures:
// `fetch_user_speaker_id`'s, "Failed to tag device-owner participant: {}".
Status tag_device_owner_participant(database::Connection& conn, std::string_view meeting_id);

// Deletes the meeting only while it is 'starting'; anything else is left
// alone and is no error. Failure: "Failed to reap starting meeting {id}: {}".
Status reap_starting_meeting(database::DbPool& db, std::string_view meeting_id);

// Whether the meeting exists and satisfies `kUserContentCondition`. Failure:
// "Failed to check user content for {id}: {}".
Result<bool> has_user_content(database::DbPool& db, std::string_view meeting_id);

// Notes when an imported recording was first made ("import_recorded_at:" + id),
// replacing an earlier value. Failure: "Failed to note when {id} was recorded: {}".
Status mark_import_recorded(database::DbPool& db, std::string_view meeting_id, double recorded_at);

// On the caller's transaction: sets the meeting's startedAt and endedAt and
// state 'ended' whatever its state was, stamps "phone_ended_here:" with
// `ended_here_at` and removes "import_recorded_at:". Failures: "Failed to
// finalize import {id}: {error}", or the text of the key write that failed.
Status finalize_meeting_times(database::Connection& conn, std::string_view meeting_id,
                              double started_at, double ended_at, double ended_here_at);

// Finishes a file import in one transaction: its times and 'ended'
// (`finalize_meeting_times`, ended here at `at`) and its post-meeting work
// queued at `at`. Failures: "Failed to begin finalize of {id}: {}", the steps'
// texts, "Failed to commit finalize of {id}: {}".
Status finish_import_meeting(database::DbPool& db, std::string_view meeting_id, double started_at,
                             double ended_at, double at);

// Finishes an import recorded on a paired phone or watch in one transaction:
// ends it, promotes it to a meeting starting at `new_started_at` (tagging the
// device owner when not yet a participant), stamps it ended here at `at`,
// drops its "import_recorded_at:" key and queues its post-meeting work.
// Gives whether it became a meeting. Failures: "Failed to begin finalize of
// {id}: {}", "Failed to finalize meeting {id}: {}", "Failed to read
// participants of {id}: {}", the steps' texts, "Failed to commit finalize of
// {id}: {}".
Result<bool> end_import(database::DbPool& db, std::string_view meeting_id, double ended_at,
                        double new_started_at, std::optional<std::string> recorded_on, double at);

// On the caller's transaction: an ended import becomes a meeting starting at
// `new_started_at` with the same duration; `recorded_on` replaces the old
// value when given. Gives whether a row changed. Failure: "Failed to promote
// import {id}: {}".
Result<bool> promote_import_to_meeting(database::Connection& conn, std::string_view meeting_id,
                                       double new_started_at,
                                       const std::optional<std::string>& recorded_on);

} // namespace vorma::app::meetings

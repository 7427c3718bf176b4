// The clean-up of scheduled meetings whose time has passed without a
// recording: rows the user wrote nothing into are deleted, rows holding the
// user's notes or action points become ended meetings so the content stays in
// the library. Start-up runs it ten seconds in and then hourly.
//
//   auto outcome = delete_stale_scheduled(pool);
//   if (outcome && !outcome->deleted_ids.empty()) ...   // the caller announces them
//
// Stale means: started (scheduledStartAt, else startedAt) at least 30 minutes
// ago (48 hours for the deletion of a calendar meeting) and ended
// (scheduledEndAt, else endedAt) by now or never. The windows are plain
// seconds, not calendar days, so a daylight-saving change does not move them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-core/error.h"

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::meetings {

// A scheduled meeting holds something of the user's: non-blank humanNotes, a
// non-blank note, or an action point the user created from it (SQL TRIM
// strips spaces only).
inline constexpr std::string_view kAnnotatedMeetingCondition =
    "(TRIM(COALESCE(meeting.humanNotes, '')) != '' OR EXISTS (SELECT 1 FROM note "
    "WHERE note.meetingId = meeting.id AND TRIM(note.text) != '') OR EXISTS (SELECT 1 FROM "
    "action_point WHERE action_point.sourceMeetingId = meeting.id AND "
    "action_point.createdBy = 'user'))";

inline constexpr double kStaleAfterSeconds = 1800;
inline constexpr double kStaleCalendarDeleteAfterSeconds = 172800;

struct StaleScheduledOutcome {
  // In the order the database gave them.
  std::vector<std::string> deleted_ids;
  std::uint64_t promoted_count = 0;
};

// Promotes the annotated stale meetings, then deletes the other stale ones,
// in one transaction on the writer held throughout. Emits nothing. Failures
// (all rolled back): "Failed to begin delete_stale_scheduled tx: {}", "Failed
// to promote annotated stale scheduled meetings: {}", "Failed to delete stale
// scheduled meetings: {}", "Failed to commit delete_stale_scheduled: {}".
Result<StaleScheduledOutcome> delete_stale_scheduled(database::DbPool& db);
// The same against a given current time, in seconds since the Unix epoch.
Result<StaleScheduledOutcome> delete_stale_scheduled(database::DbPool& db, double now);

} // namespace vorma::app::meetings

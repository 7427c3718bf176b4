// How bulk line changes reach the front end: one `speaker:batch_assigned`
// (each line with its speaker's colour), `db:invalidated` with meetings,
// speakers, transcript, and a refresh of the people title of the batch's
// meeting; plus the two composite steps most callers want.
//
//   VORMA_TRY(announce_batch_assigned(app, batch));
//   VORMA_TRY(sweep_channel_locks_and_announce(app, meeting_id));
#pragma once

#include <string_view>

#include "app/speaker/matcher_scoring.h"
#include "vorma-core/error.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::speaker::store {

// Nothing for an empty batch. Colours are read once per distinct speaker on
// the blocking pool ("Task join error: {}" before anything is emitted); the
// title of the meeting holding the first assigned (else first unassigned)
// line is refreshed and waited for.
Status announce_batch_assigned(AppHandle& app, const AssignmentBatch& batch);

// `apply_channel_locks` on the blocking pool; `meetingChrome` invalidated when
// a lock was lost; each batch announced in order (the first failure stops);
// then `apply_copied_lock_hints_and_announce`.
Status sweep_channel_locks_and_announce(AppHandle& app, std::string_view meeting_id);

// `apply_copied_lock_hints` on the blocking pool; when it locked anything,
// `meetingChrome` invalidated and each batch announced in order.
Status apply_copied_lock_hints_and_announce(AppHandle& app, std::string_view meeting_id);

} // namespace vorma::app::speaker::store

// When a meeting landed on this computer, as SQL over the meeting alias `m`:
// its start, or, for a meeting recorded on the phone, when it arrived here
// (the sync's "phone_ended_here:" mark), whichever is later. Recency of
// review material counts from it.
#pragma once

#include <string_view>

namespace vorma::app::speaker::store {

inline constexpr std::string_view kMeetingLandedAtSql =
    "MAX(m.startedAt, COALESCE((SELECT CAST(v AS REAL) FROM sync_state "
    "WHERE k = 'phone_ended_here:' || m.id), 0))";

// Review material stays listed this long after its meeting landed (eight days).
inline constexpr double kReviewWindowSeconds = 691200.0;

} // namespace vorma::app::speaker::store

// What a call the call detection prompts for could be: the scheduled meetings
// under way or about to begin that the call's apps could be joined to.
//
//   auto found = find_call_candidates(db, now_seconds(), summary, settings->calendar.visibility);
//   if (std::holds_alternative<CandidatesWithheld>(found)) return;  // no card
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/engine/persistence/start_types.h"
#include "app/meetings/meeting.h"
#include "app/recording/signals.h"

namespace vorma::app::database {
class DbPool;
}
namespace vorma::app::settings {
struct CalendarVisibilitySettings;
}

namespace vorma::app::recording {

struct AppSummary;

// The first opted-out (skip auto-record) meeting of `rows` that is under way
// or about to begin at `now`.
std::optional<std::string> opted_out_in_start_window(const std::vector<meetings::Meeting>& rows,
                                                     double now);

// The identity request of a start or a prompt for a detected call, source
// "auto-detected": a scheduled meeting with join platforms fits only when one
// of them is a platform of the call's apps, unless a browser or an unknown
// program is among them (it could be in any meeting).
engine::IdentityRequest call_identity_request(const AppSummary& call);

// Blocking. Withheld when the scheduled meetings cannot be read, or when one
// the call could be is opted out of automatic recording. Ad hoc when no
// scheduled meeting (of those the calendar settings show) is under way or
// about to begin. Otherwise the meetings in that window whose join platforms
// fit the call's apps, earliest first, untitled ones called "Scheduled
// meeting"; empty when meetings are on but none fits the call.
CallCandidates find_call_candidates(database::DbPool& db, double now, const AppSummary& call,
                                    const settings::CalendarVisibilitySettings& visibility);

} // namespace vorma::app::recording

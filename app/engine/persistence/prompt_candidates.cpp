/*
 * Turns the rows of one query into the ranked list of meetings offered for a recording, and checks
 * a single pick against that same list later. Both public paths go through offered_candidates, so
 * the offer and the check share one query, one visibility filter and one ranking. A failed query
 * is logged and becomes an empty list or false, so callers get no error to handle.
 */
#include "app/engine/persistence/prompt_candidates.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "app/engine/persistence/start_identity.h"
#include "app/frame/state.h"
#include "app/meetings/meeting_reads.h"
#include "app/settings/settings.h"
#include "vorma-core/log.h"

namespace vorma::app::engine {
namespace {

constexpr std::string_view kTarget = "vorma_app::engine::persistence::prompt_candidates";

// fetch, filter and rank; nothing when the query failed.
Result<std::vector<meetings::Meeting>>
offered_candidates(database::DbPool& db, double now,
                   const settings::CalendarVisibilitySettings& visibility) {
  VORMA_ASSIGN_OR_RETURN(auto rows, meetings::fetch_promotion_candidates(db, now));
  return rank_prompt_candidates(filter_candidates_by_platform(std::move(rows), visibility), now);
}

} // namespace

std::vector<meetings::Meeting> rank_prompt_candidates(std::vector<meetings::Meeting> rows,
                                                      double now) {
  // Chosen over all the rows, before the window filter drops any. The sort finds this row again by
  // id, so its position may change.
  const auto best = choose_promotion_candidate(rows, now);
  std::erase_if(rows, [&](const meetings::Meeting& row) { return !in_start_window(row, now); });
  // A stable sort keeps the query order between equal keys.
  std::ranges::stable_sort(rows, [&](const meetings::Meeting& a, const meetings::Meeting& b) {
    const bool a_best = best && a.id == *best;
    const bool b_best = best && b.id == *best;
    // With no best row both flags are false and distance alone decides. Starts at now - 100 and
    // now + 100 tie at 100.
    if (a_best != b_best) return a_best;
    return std::abs(a.started_at - now) < std::abs(b.started_at - now);
  });
  return rows;
}

std::optional<std::string> viewed_meeting_id(const AppState& state) {
  std::lock_guard lock(state.viewed_meeting_mutex);
  return state.viewed_meeting;
}

std::vector<meetings::Meeting> prompt_candidates(database::DbPool& db, double now,
                                                 const settings::Settings& settings) {
  // Tested before the query, so a switched-off setting costs no database access.
  // revalidate_prompt_candidate does not look at this setting.
  if (!settings.auto_link_recordings_to_meetings) return {};
  auto rows = offered_candidates(db, now, settings.calendar.visibility);
  if (!rows) {
    log::error(kTarget, "Prompt candidate query failed to fetch candidates: {}",
               rows.error().message);
    return {};
  }
  return std::move(*rows);
}

bool revalidate_prompt_candidate(database::DbPool& db, double now, std::string_view meeting_id,
                                 const settings::CalendarVisibilitySettings& visibility,
                                 const std::optional<std::string>& viewed_meeting_id) {
  // Answered before the query, so a failing database cannot reject the viewed meeting.
  if (viewed_meeting_id && *viewed_meeting_id == meeting_id) return true;
  auto rows = offered_candidates(db, now, visibility);
  if (!rows) {
    log::error(kTarget, "Prompted-candidate revalidation failed to fetch candidates: {}",
               rows.error().message);
    return false;
  }
  return std::ranges::any_of(*rows,
                             [&](const meetings::Meeting& row) { return row.id == meeting_id; });
}

} // namespace vorma::app::engine

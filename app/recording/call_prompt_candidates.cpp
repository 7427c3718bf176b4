/*
 * Narrows the engine's promotion candidates to the meetings in the start window and turns them
 * into one of three answers: withheld, ad hoc or a list. The opt-out check looks only at meetings
 * that fit the call, so an opted-out meeting of another platform does not withhold the prompt.
 */
#include "app/recording/call_prompt_candidates.h"

#include <utility>

#include "app/engine/persistence/start_identity.h"
#include "app/recording/call_prompt.h"
#include "app/recording/mic_users.h"

namespace vorma::app::recording {

std::optional<std::string> opted_out_in_start_window(const std::vector<meetings::Meeting>& rows,
                                                     double now) {
  for (const auto& row : rows)
    if (row.skip_auto_record && engine::in_start_window(row, now)) return row.id;
  return std::nullopt;
}

engine::IdentityRequest call_identity_request(const AppSummary& call) {
  engine::IdentityRequest request;
  request.source = "auto-detected";
  request.mic_rule_label = call.text;
  request.mic_rule_platforms.assign(call.platforms.begin(), call.platforms.end());
  request.mic_check_off = call.any_platform;
  return request;
}

CallCandidates find_call_candidates(database::DbPool& db, double now, const AppSummary& call,
                                    const settings::CalendarVisibilitySettings& visibility) {
  auto found =
      engine::promotion_candidates_for_start(db, now, visibility, call_identity_request(call));
  if (!found) return CandidatesWithheld{};

  // Rows are moved in here from found->kept, which must not be read after the loop.
  std::vector<meetings::Meeting> fitting;
  for (auto& row : found->kept)
    if (engine::in_start_window(row, now)) fitting.push_back(std::move(row));
  if (opted_out_in_start_window(fitting, now)) return CandidatesWithheld{};

  // Meetings dropped for their platform still count as being on: a Teams call during a Zoom
  // meeting gives an empty list, not the ad hoc answer.
  bool any_on = !fitting.empty();
  for (const auto& [row, platforms] : found->mic_dropped)
    any_on = any_on || engine::in_start_window(row, now);
  if (!any_on) return CandidatesAdHoc{};

  std::vector<CallCandidate> list;
  // Keeps the order the engine returned; nothing here sorts.
  for (auto& row : fitting) {
    std::string title = row.title.value_or("");
    if (title.empty()) title = kUntitledCandidate;
    list.push_back(CallCandidate{std::move(row.id), std::move(title)});
  }
  return list;
}

} // namespace vorma::app::recording

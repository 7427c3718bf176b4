/*
 * Carries one call prompt from search to settlement: the services look for meetings the call could
 * be, a card is built from their answer and handed back to them to show, and the shared microphone
 * users are told the outcome. Settling comes last because it needs to know whether the card was
 * shown. The card builder touches no application state and can be used alone.
 */
#include "app/recording/call_prompt.h"

#include <algorithm>

#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/recording/shared_mic_users.h"
#include "app/session/session.h"
#include "app/settings/store.h"
#include "vorma-core/log.h"

namespace vorma::app::recording {

namespace {

constexpr std::string_view kTarget = "vorma_app::signals";

} // namespace

std::optional<NotificationCard> call_prompt_card(const CallPrompt& prompt,
                                                 const CallCandidates& candidates) {
  if (std::holds_alternative<CandidatesWithheld>(candidates)) return std::nullopt;

  NotificationCard card;
  card.kind = CardKind::CallInProgress;
  card.app_name = prompt.app_name;
  card.app_short_name = prompt.app_short_name;
  if (std::holds_alternative<CandidatesAdHoc>(candidates)) {
    card.candidate_count = 0;
    card.actions.push_back({"record_adhoc", "Record"});
    return card;
  }

  const auto& list = std::get<std::vector<CallCandidate>>(candidates);
  card.candidate_count = list.size();
  // Differs from the ad hoc card only in the action, "start" instead of "record_adhoc"; the label
  // and the count of 0 are the same.
  if (list.empty()) {
    card.actions.push_back({"start", "Record"});
  } else if (list.size() == 1) {
    const auto& only = list.front();
    // An empty title would leave the label as a bare "Record "; with the fallback it reads "Record
    // Scheduled meeting".
    const std::string title = only.title.empty() ? std::string(kUntitledCandidate) : only.title;
    card.meeting_id = only.meeting_id;
    card.meeting_title = title;
    card.actions.push_back({"record_adhoc", "Record as a new call"});
    card.actions.push_back({"start", "Record " + title});
  } else {
    // With two or more candidates none is singled out, so the card's meeting id and title stay
    // unset.
    card.actions.push_back({"record_adhoc", "Record as a new call"});
    card.actions.push_back({"choose", "Choose event…"});
  }
  return card;
}

void run_call_prompt(AppHandle& app, const CallPrompt& prompt) {
  auto state = app.state();
  if (!state || !state->session) return;
  const bool meeting_live = session::active_meeting_id(*state->session).has_value();

  // Null when there is no settings store; the candidate search receives that null as it is.
  auto settings = state->settings ? state->settings->snapshot() : nullptr;

  auto& services = signal_services(app);
  const auto candidates = services.call_candidates(app, prompt.call, std::move(settings));
  const auto card = call_prompt_card(prompt, candidates);
  if (!card) {
    // Returns before settle_prompt, so the app keeps its prompted mark and is not asked about
    // again while it stays.
    log::info(kTarget,
              "Call prompt withheld: this call could be a meeting opted out of auto-record");
    return;
  }
  const bool shown = services.show_notification(*card, meeting_live);
  const auto* list = std::get_if<std::vector<CallCandidate>>(&candidates);
  std::optional<std::string> single;
  // Only a lone candidate is remembered with the prompt; for ad hoc, an empty list or several
  // candidates, single stays empty.
  if (list != nullptr && list->size() == 1) single = list->front().meeting_id;
  shared_mic_users(app)->settle_prompt(prompt.app_bit, shown, single);
}

// The prompt is moved into the task, but the handle is captured by reference and must outlive it.
void spawn_call_prompt(AppHandle& app, CallPrompt prompt) {
  // The candidate search reads the library, so the task runs on the blocking pool.
  app.runtime().spawn_blocking(
      [&app, prompt = std::move(prompt)] { run_call_prompt(app, prompt); });
}

} // namespace vorma::app::recording

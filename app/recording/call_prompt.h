// The call prompt: the card offered when the call detection sees a call that
// nothing records yet. It proposes recording the call ad hoc or as one of the
// scheduled meetings it could be. Which apps were prompted is kept by the
// shared microphone users, so an app is not prompted again while it stays.
//
//   spawn_call_prompt(app, {"Microsoft Teams", "Teams", describe_detected_apps(users),
//                           app_bit(1)});
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/recording/mic_users.h"
#include "app/recording/signals.h"

namespace vorma::app::recording {

// The call prompt task's input.
struct CallPrompt {
  std::string app_name;
  std::optional<std::string> app_short_name;
  AppSummary call; // the call detection's description of the programs on the microphone
  session::AppSet app_bit = 0;
};

inline constexpr std::string_view kUntitledCandidate = "Scheduled meeting";

// The card for what the candidate search found; nothing when it was withheld.
std::optional<NotificationCard> call_prompt_card(const CallPrompt& prompt,
                                                 const CallCandidates& candidates);

// The task body (blocking): searches, builds the card, hands it on, settles
// the prompted apps.
void run_call_prompt(AppHandle& app, const CallPrompt& prompt);

// Spawns the call prompt task; returns at once.
void spawn_call_prompt(AppHandle& app, CallPrompt prompt);

} // namespace vorma::app::recording

// The call prompt: the card offered when the call detection sees a call that
// nothing records yet. It proposes recording the call ad hoc or as one of the
// scheduled meetings it could be, and the prompt registry remembers which
// apps were prompted so that an app is not prompted again while its card stands.
//
//   spawn_call_prompt(app, {"Microsoft Teams", "Teams", call, app_bit(1)});
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/recording/signals.h"

namespace vorma::app::recording {

// The call detection's record of prompted apps: the app set of apps with a
// prompt outstanding and, for prompts with one candidate, the meeting offered.
class PromptRegistry {
public:
  void mark(session::AppSet bit);
  session::AppSet app_set() const;
  std::vector<std::pair<session::AppSet, std::string>> entries() const;

  // After a prompt was handed on: a shown prompt with one candidate is
  // remembered with that meeting while its app is still marked; a prompt that
  // was not shown unmarks its app so the next detection may prompt again.
  void settle(session::AppSet bit, bool shown, const std::optional<std::string>& single_candidate);

private:
  mutable std::mutex mutex_;
  std::vector<std::pair<session::AppSet, std::string>> entries_;
  session::AppSet apps_ = 0;
};

// The call prompt task's input.
struct CallPrompt {
  std::string app_name;
  std::optional<std::string> app_short_name;
  std::string call; // the call detection's description of the call
  session::AppSet app_bit = 0;
};

inline constexpr std::string_view kUntitledCandidate = "Scheduled meeting";

// The card for what the candidate search found; nothing when it was withheld.
std::optional<NotificationCard> call_prompt_card(const CallPrompt& prompt,
                                                 const CallCandidates& candidates);

// The task body (blocking): searches, builds the card, hands it on, settles
// the registry.
void run_call_prompt(AppHandle& app, const CallPrompt& prompt);

// Spawns the call prompt task; returns at once.
void spawn_call_prompt(AppHandle& app, CallPrompt prompt);

} // namespace vorma::app::recording

// The "Delete recording?" question after a stop that captured nothing or only
// the user's voice: one pending prompt with its card, answered, closed,
// superseded by a newer stop or withdrawn after 300 s; and the late decline of
// a recording that already stopped.
//
//   show_discard_prompt(app, id, DiscardReason::MicOnly, generation, mix_done);
//   update_discard_prompt(app, id, generation, /*keep=*/false);   // "Delete recording"
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/engine/persistence/recording_registries.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::engine {

enum class DiscardReason : std::uint8_t { MicOnly, NothingCaptured };
// "micOnly", "nothingCaptured": the card's `discardableReason`.
std::string_view discard_reason_name(DiscardReason reason);

// How long a prompt waits for its answer and a discard for its stop's
// post-stop work. Tests register shorter ones with `app.manage`.
struct DiscardPromptTiming {
  std::chrono::milliseconds prompt_timeout{std::chrono::seconds(300)};
  std::chrono::milliseconds mix_done_wait{std::chrono::seconds(120)};
};

// Shows the card and registers the prompt (the meeting's post-stop hooks wait
// for the answer); a card not shown keeps the recording at once.
void show_discard_prompt(AppHandle& app, std::string meeting_id, DiscardReason reason,
                         std::uint64_t generation, MixDone mix_done);

// The answer: keep runs the post-stop hooks, discard removes the meeting.
void update_discard_prompt(AppHandle& app, std::string_view meeting_id, std::uint64_t generation,
                           bool keep);

// Spawns the discard of a taken prompt (waits for its `mix_done`, at most 120 s).
void start_discard(AppHandle& app, DiscardPrompt prompt, bool claimed);

enum class LateDeclineOutcome : std::uint8_t { PromptDeleted, Kept, AlreadyGone };
// "PromptDeleted", "Kept", "AlreadyGone".
std::string_view late_decline_outcome_name(LateDeclineOutcome outcome);

// The user declined the recording-started card of a recording that already
// stopped. Blocking (it waits for a stop under way): run it on the blocking pool.
LateDeclineOutcome ask_discard(AppHandle& app, std::string_view meeting_id,
                               std::uint64_t generation);

// A go-live of the meeting withdraws its pending prompt and retires the card.
void withdraw_discard_prompt(AppHandle& app, std::string_view meeting_id);

} // namespace vorma::app::engine

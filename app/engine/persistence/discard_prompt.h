// The "Delete recording?" question after a stop that captured nothing or only
// the user's voice: one pending prompt with its card, answered, closed,
// superseded by a newer stop or withdrawn after 300 s; and the late decline of
// a recording that already stopped.
//
//   show_discard_prompt(app, id, DiscardReason::MicOnly, generation, mix_done);
//   update_discard_prompt(app, id, generation, /*keep=*/false);   // "Delete recording"
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/engine/persistence/recording_registries.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::engine {

enum class DiscardReason : std::uint8_t { MicOnly, NothingCaptured };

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
LateDeclineOutcome ask_discard(AppHandle& app, std::string_view meeting_id,
                               std::uint64_t generation);

// A go-live of the meeting withdraws its pending prompt and retires the card.
void withdraw_discard_prompt(AppHandle& app, std::string_view meeting_id);

} // namespace vorma::app::engine

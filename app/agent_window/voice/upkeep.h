// The small pieces that keep the voice in step with the settings and the
// ear: whether a text names the assistant, stopping a turn's voice, the tasks
// the settings change listener starts when the assistant's speaking is
// switched off, the voice's start-up wiring, and what the look reads of it.
//
//   if (mentions_name_word("hey NOVA", "Nova Lee", aliases)) ...
//   start_voice(app, parts);                  // once, at start-up
//   SpeechView view = speech_view(*parts);    // for the ear's look
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "app/agent_window/turn/record.h"
#include "app/agent_window/voice/runtime.h"
#include "app/agent_window/voice/speech_state.h"
#include "vorma-core/error.h"

namespace vorma::app {
class AppHandle;
}
namespace vorma::app::settings {
struct Settings;
}

namespace vorma::app::agent_window {

struct WindowParts;
struct TurnCore;

// True at the first word of `text` that equals the first word of the name or
// of an alias (letters and apostrophes, U+2019 read as U+0027, lower-cased).
bool mentions_name_word(std::string_view text, std::string_view name,
                        std::span<const std::string> aliases);

// Speaking switched off: the speech of a turn the current assistant would not
// say aloud stops, and a queued voicing goes; the look is refreshed when
// something changed. A task of the runtime.
void speech_off_task(AppHandle& app);

// The kept answers stay only while they can still be voiced: the held one
// while the assistant speaks and it has a spoken part, both while the
// recording side is at the meeting they were kept in. A task of the runtime.
void held_voice_check(AppHandle& app);

// The voice's part of a settings change: speaking switched off stops speech
// that may no longer go on and drops answers held back for speaking.
void voice_follow_settings(AppHandle& app, const settings::Settings& previous,
                           const settings::Settings& current);

// Start-up: the voice's synthesizer factory and pack (under the models
// folder), the output opener on the sound server, the heard check (a
// recording or a dictation captures), and what kept answers are checked
// against.
void start_voice(AppHandle& app, std::shared_ptr<WindowParts> parts);

// The voice the assistant's identity names, or the default one.
std::string assistant_voice(AppHandle& app);

// Says a text with a voice through the parts' runtime (the one-off say),
// refused while an answer is under way. Blocks.
Status say_assistant_text(WindowParts& parts, std::string_view text, std::string_view voice,
                          const std::function<void()>& started);

// Stops what the assistant prepares to say when no turn runs, else the
// running turn; the turn state after it.
TurnState hush(AppHandle& app, TurnCore& core);

// What the ear's look shows of the voice.
SpeechView speech_view(const WindowParts& parts);

} // namespace vorma::app::agent_window

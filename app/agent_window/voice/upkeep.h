// The small pieces that keep the voice in step with the settings and the
// ear: whether a text names the assistant, and the tasks the settings change
// listener starts when the assistant's speaking is switched off.
//
//   if (mentions_name_word("hey NOVA", "Nova Lee", aliases)) ...
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace vorma::app {
class AppHandle;
}
namespace vorma::app::settings {
struct Settings;
}

namespace vorma::app::agent_window {

struct WindowParts;

// True at the first word of `text` that equals the first word of the name or
// of an alias (letters and apostrophes, U+2019 read as U+0027, lower-cased).
bool mentions_name_word(std::string_view text, std::string_view name,
                        std::span<const std::string> aliases);

// The voice's part of a settings change: speaking switched off stops speech
// that may no longer go on and drops answers held back for speaking.
void voice_follow_settings(AppHandle& app, const settings::Settings& previous,
                           const settings::Settings& current);

// Start-up: the voice's synthesizer factory, output opener and heard check.
void start_voice(AppHandle& app, std::shared_ptr<WindowParts> parts);

} // namespace vorma::app::agent_window

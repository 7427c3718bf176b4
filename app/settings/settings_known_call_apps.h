// The built-in call applications as the settings rules need them: their 15
// keys and which built-in app a process id belongs to. Process ids are lower
// case; the table holds the ids the other desktop systems report beside the
// Linux binary names the audio layer reports here (for example "zoom.exe" and
// "zoom" both belong to Zoom).
//
//   if (builtin_call_app_for_process("firefox-esr") == "firefox") ...
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace vorma::app::settings {

// "zoom", "teams", "webex", "apple-call", "chrome", "brave", "firefox", "safari",
// "edge", "arc", "slack", "discord", "skype", "helium", "comet", in this order.
std::span<const std::string_view> builtin_call_app_keys();

bool is_builtin_call_app(std::string_view key);

// The key of the built-in app whose process list holds `process_id` (already
// trimmed and lower-cased), or nothing.
std::optional<std::string_view> builtin_call_app_for_process(std::string_view process_id);

} // namespace vorma::app::settings

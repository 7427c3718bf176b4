// The text a language model reads about one stored meeting: a dated,
// time-stamped transcript whose lines name their speakers, the meeting's
// screen text woven in where it was taken, and a short metadata block (end,
// duration, speakers, tags, the user's own notes); and the chat messages
// built around it. Changes nothing stored.
//
//   auto inputs = build_summary_inputs(app, id, profile, KickReason::User);
//   if (!inputs) return finish_failed(inputs.error().message);
//   std::vector<ChatMessage> messages{system_message(summary_guard_prompt()),
//                                     user_message(compose_user_message(inputs->text, task))};
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/llm/llm_server_kick.h"
#include "app/llm/local_readiness.h"
#include "app/llm/provider.h"
#include "app/llm/streaming.h"
#include "app/settings/settings_llm.h"
#include "app/transcript/segments.h"
#include "vorma-core/clock.h"
#include "vorma-core/error.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::settings {
class SecretStore;
}

namespace vorma::app::llm {

struct SummaryInputs {
  std::vector<transcript::Segment> segments; // every segment, redacted ones too, in start order
  std::string text;                          // the meeting text
  std::shared_ptr<settings::SecretStore> secrets; // for stream_chat; handed on unchanged
};

// The waits' clocks; tests pass fakes so that nothing sleeps.
struct SummaryInputsOptions {
  // The pending screen-text wait: its 250 ms pauses and its monotonic clock.
  Sleeper* sleeper = nullptr; // null: the real one
  std::function<std::chrono::steady_clock::time_point()> now{};
  // The local model's wait; its `cancel` is always the call's `abort`.
  ReadinessOptions readiness{};
  // The meeting text's limit in bytes; none: `meeting_text_budget` of the profile.
  std::optional<std::size_t> text_budget{};
};

// The most bytes of meeting text a summary may send to `profile`'s model so
// that the text, the prompts and the reply fit its context: set for the
// built-in model (32,768 tokens); none where the context is not known here.
std::optional<std::size_t> meeting_text_budget(const settings::LlmProfile& profile);

// Blocks (run it on the blocking pool): reads the meeting, waits up to 10 s
// for pending screen text, then waits until the local model can answer when
// `profile` uses it. A meeting text over the budget is shortened, first by
// leaving out the lines' times and repeated speaker names, then, only if
// still too long, by keeping evenly spaced runs of lines across the whole
// meeting with each cut shown; the metadata block then says so. `abort` ends those waits early and
// the call with "Cancelled", so an aborted run never reaches its model. Errors: "Meeting not
// found", "No transcript or on-screen text found for this meeting", "AppState unavailable", "Local
// LLM is still loading the model. Please wait a moment." and the local model's own failure
// sentences.
Result<SummaryInputs> build_summary_inputs(AppHandle& app, std::string_view meeting_id,
                                           const settings::LlmProfile& profile, KickReason reason,
                                           std::optional<CancelWatch> abort = std::nullopt,
                                           const SummaryInputsOptions& options = {});

// The meeting text, "\n\n--- Your task ---\n" and the task; the task alone
// without a meeting text.
std::string compose_user_message(const std::optional<std::string>& meeting_text,
                                 std::string_view task);
ChatMessage system_message(std::string_view text);
ChatMessage user_message(std::string_view text);

// Whole seconds (floored; negative as 0) as "HH:MM:SS", hours widening past
// 99: "00:00:05", "123:04:05".
std::string format_hms(double seconds);

// This computer's time zone by its IANA name: `TZ` when it names a zone,
// else the zone /etc/localtime links to; nothing when neither does.
std::optional<std::string> local_zone_name();

// A moment (seconds since the epoch, truncated; outside the calendar's range
// the epoch) in the zone `zone` names, with English names: "Tuesday 3 June
// 2025, 14:05 local time (Europe/London, UTC+01:00)". Without a zone, or
// with a name no zone has, the process's local time and "(UTC+01:00)".
std::string format_local_time(double seconds, const std::optional<std::string>& zone);

} // namespace vorma::app::llm

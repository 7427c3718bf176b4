// The wait a request on the built-in local model makes before it streams:
// checks that this computer can run the model, has its files downloaded when
// they are missing, starts the server and waits until it answers, telling the
// front end each phase through `llm:model-progress` {"status", "progress",
// "message"}. Blocks its thread: run it on the blocking pool.
//
//   auto readiness = local_readiness(app, profile, KickReason::Summary);
//   if (auto* failed = std::get_if<LocalFailed>(&readiness)) return fail(failed->message);
//   if (std::holds_alternative<LocalDeferred>(readiness)) return hold_until_recording_ends();
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "app/llm/llm_server_kick.h"
#include "app/llm/streaming.h"
#include "app/settings/settings_llm.h"
#include "vorma-core/clock.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::llm {

// The model can be used now.
struct LocalReady {
  bool operator==(const LocalReady&) const = default;
};
// The start yielded to a live recording; ask again with `reason` later.
struct LocalDeferred {
  KickReason reason;
  bool operator==(const LocalDeferred&) const = default;
};
// The sentence for the user.
struct LocalFailed {
  std::string message;
  bool operator==(const LocalFailed&) const = default;
};
using LocalReadiness = std::variant<LocalReady, LocalDeferred, LocalFailed>;

// How long the wait lasts and what it waits on; tests shorten the pauses.
struct ReadinessOptions {
  std::chrono::seconds download_limit{1800};
  std::chrono::milliseconds download_poll{500};
  // The download's state is sent again at least this often while it stands
  // still, so a view opened during the wait learns that the model is being
  // prepared.
  std::chrono::milliseconds download_progress_repeat{3000};
  std::chrono::seconds loading_limit{120};
  std::chrono::milliseconds loading_poll{250};
  // Checked at every pause: a set watch ends the wait with "Cancelled" and
  // leaves a started server running.
  std::optional<CancelWatch> cancel{};
  Sleeper* sleeper = nullptr; // null: the real one
  std::function<std::chrono::steady_clock::time_point()> now{};
};

// Ready at once for a profile of any kind but the local one and for a ready
// server; otherwise downloads and starts as needed (the start asked for with
// `reason`) and waits for the outcome.
LocalReadiness local_readiness(AppHandle& app, const settings::LlmProfile& profile,
                               KickReason reason, const ReadinessOptions& options = {});

// The built-in server as the application handle shows it; false or nothing
// while the application state (or its server) does not exist.
bool local_server_ready(AppHandle& app);
bool local_server_installed(AppHandle& app);
std::optional<std::string> local_server_last_error(AppHandle& app);
// The last start yielded to a live recording.
bool local_start_yielded(AppHandle& app);

} // namespace vorma::app::llm

// The built-in local model's residency: under the policy "evictOnIdle" the
// idle manager stops the local model server once nothing has needed it for the
// configured idle time, and at once when an import of an audio file starts.
// Under "keepWarm" and "preWarm" it never stops the server. Starting the
// server is not its job.
//
//   auto idle = std::make_shared<IdleManager>(parts);  // once, with the state
//   idle->idle_tick();                                  // every 30 s, on "idle-manager-tick"
//   idle->on_import_started();                          // from the import pipeline
//   idle->clear_idle_since();                           // the main window gained focus
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "app/activity/activity_entry.h"
#include "app/llm/yield_model.h"

namespace vorma::app {
struct SharedDownloadState;
namespace database {
class DbPool;
}
namespace llm {
class LlamaServer;
class SummarizationState;
} // namespace llm
namespace session {
class SessionRegistry;
}
namespace settings {
class SettingsStore;
}
} // namespace vorma::app

namespace vorma::app::idle {

using Clock = std::chrono::steady_clock;

// Time between two ticks of the idle countdown.
inline constexpr std::chrono::seconds kTickInterval{30};

// The local model server as the idle manager drives it.
class LocalModelServer {
public:
  virtual ~LocalModelServer() = default;
  // The server's child process is alive.
  virtual bool is_running() = 0;
  // Ends the server, blocking until it has gone; harmless when none runs.
  virtual void stop() = 0;
};

// The real server behind the idle manager's view of it.
std::shared_ptr<LocalModelServer> local_model_server(std::shared_ptr<llm::LlamaServer> server);

// The dictation service's busy indicators, read afresh at every check. The
// base class is the null form (no dictation ever runs); the dictation service
// registers its own under this type on the application handle.
class DictationActivity {
public:
  virtual ~DictationActivity() = default;
  virtual bool dictation_listening() const { return false; }
  // The assistant listens through the dictation path.
  virtual bool assistant_listening() const { return false; }
  // When dictation last used the built-in model.
  virtual std::optional<Clock::time_point> last_builtin_use() const { return std::nullopt; }
  // Clean-up requests to the built-in model in flight.
  virtual std::uint32_t cleanups_in_flight() const { return 0; }
};

// What the idle manager watches and drives. A missing handle reads as idle
// (and, for the server, as not running).
struct IdleManagerParts {
  std::shared_ptr<DictationActivity> dictation = {};
  std::shared_ptr<session::SessionRegistry> session = {};
  std::shared_ptr<llm::SummarizationState> summaries = {};
  std::shared_ptr<SharedDownloadState> downloads = {};
  std::shared_ptr<settings::SettingsStore> settings = {};
  std::shared_ptr<LocalModelServer> server = {};
  // The library, for the activity log.
  std::shared_ptr<database::DbPool> activity = {};
  // The countdown's monotonic clock; empty: the steady clock.
  std::function<Clock::time_point()> now = {};
  // Stored times (seconds since the Unix epoch); empty: `now_seconds`.
  std::function<double()> wall_now = {};
  // Runs the import's stop without waiting for it; empty: on the calling thread.
  std::function<void(std::function<void()>)> run_in_background = {};
};

class IdleManager final : public llm::IdleManagerView {
public:
  explicit IdleManager(IdleManagerParts parts);

  // One tick of the countdown: a busy model, or a policy other than
  // "evictOnIdle", restarts it; the first idle tick starts it; the first tick
  // at least `idleThresholdSecs` after that stops the server.
  void idle_tick();

  // The import pipeline begins to decode a file: under "evictOnIdle", a
  // running server that no summary or dictation needs is stopped without
  // making the import wait.
  void on_import_started();

  // Restarts the countdown (the main window gained focus).
  void clear_idle_since();

  // Dictation listens, the assistant listens through dictation, the built-in
  // model was used less than 10 whole seconds ago, or a clean-up is in flight.
  bool local_model_in_use() const;

  // A recording or import is active or starting, models are downloading, the
  // model is in use, or a summary holds the summary slot.
  bool busy() const;

  // Appends a "Built-in" entry with `reason` and `started_at` to the activity
  // log; sends no change event.
  void record_builtin_activity(activity::ActivityReason reason, double started_at);

  std::optional<Clock::time_point> idle_since() const;

  // For the recording's yield: when this manager last stopped the server.
  std::optional<Clock::time_point> stopped_at() const override;
  std::uint32_t uses_in_progress() const override;

private:
  bool summary_running() const;
  bool server_running() const;
  void note_stop(Clock::time_point at);

  IdleManagerParts parts_;
  mutable std::mutex mutex_;
  std::optional<Clock::time_point> idle_since_;
  std::optional<Clock::time_point> stopped_at_;
};

} // namespace vorma::app::idle

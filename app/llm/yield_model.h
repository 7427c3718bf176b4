// Stops the built-in model server for a live recording, unless a manual run
// or a chapter regeneration uses it or the idle manager stopped it just now.
//
//   yield_model(app, /*force=*/true);   // the recording start, on a thread of its own
//   app.manage<IdleManagerView>(idle);  // the idle manager's answers, when it runs
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::llm {

// What the yield asks of the owner of the built-in model's residency, found
// on the handle. Without one registered: nothing stopped, no use in progress.
class IdleManagerView {
public:
  virtual ~IdleManagerView() = default;
  // When the idle manager last stopped the model; read under its own lock.
  virtual std::optional<std::chrono::steady_clock::time_point> stopped_at() const = 0;
  // Local-model uses in progress (dictation clean-ups).
  virtual std::uint32_t uses_in_progress() const = 0;
};

// Fewer than 10 whole seconds since the idle manager stopped the model; a
// clock that went backwards counts as none elapsed.
bool model_stopped_recently(const IdleManagerView& idle,
                            std::chrono::steady_clock::time_point now);

// Blocks. `force`: stop (clear the ready flag, bump the generation) even
// when the server is not running.
void yield_model(AppHandle& app, bool force);

} // namespace vorma::app::llm

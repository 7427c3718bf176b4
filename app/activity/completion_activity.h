// The guard a language-model back end opens for one streamed completion. It
// writes exactly one activity row: when closed with the completion's result,
// or, when dropped unclosed (the streaming task was cancelled), as cancelled.
//
//   auto timings = std::make_shared<TimingsSlot>();   // the stream fills it
//   CompletionActivity guard(app, pending_entry, timings);
//   ... stream ...
//   record_completion_activity(std::move(guard), answer);   // Result<std::string>
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/activity/activity_entry.h"
#include "app/activity/stream_timings.h"
#include "vorma-core/error.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::activity {

// Where the local server's stream leaves its timing figures when its answer
// ends; shared by the stream reader and the guard.
struct TimingsSlot {
  std::mutex mutex;
  std::optional<StreamTimings> timings;

  void put(StreamTimings figures) {
    std::lock_guard lock(mutex);
    timings = figures;
  }
  // The figures, leaving the slot empty.
  std::optional<StreamTimings> take() {
    std::lock_guard lock(mutex);
    return std::exchange(timings, std::nullopt);
  }
};

// Monotonic time for the duration; tests pass a fake.
using ActivityClock = std::function<std::chrono::steady_clock::time_point()>;

class CompletionActivity {
public:
  // `pending` is the model row as far as the opener knows it (reason, label,
  // start, meeting, input size, provider, model, data flow, context size and
  // possibly details). The start instant is taken now. `app` outlives the guard.
  CompletionActivity(AppHandle& app, ActivityEntry pending, std::shared_ptr<TimingsSlot> timings,
                     ActivityClock clock = {});
  CompletionActivity(CompletionActivity&& other) noexcept;
  CompletionActivity& operator=(CompletionActivity&&) = delete;
  CompletionActivity(const CompletionActivity&) = delete;
  CompletionActivity& operator=(const CompletionActivity&) = delete;
  // Records a still pending row as cancelled.
  ~CompletionActivity();

private:
  friend void record_completion_activity(CompletionActivity guard, Result<std::string> result);

  std::int64_t elapsed_ms() const;

  AppHandle* app_;
  std::optional<ActivityEntry> pending_;
  std::shared_ptr<TimingsSlot> timings_;
  ActivityClock clock_;
  std::chrono::steady_clock::time_point started_;
};

// Closes the guard with the completion's answer text or its error: the exact
// message "Cancelled" is a cancellation, any other error an error with its
// class, an answer ok with its size in characters. A successful local
// completion stores the server's timing figures as the row's details.
void record_completion_activity(CompletionActivity guard, Result<std::string> result);

} // namespace vorma::app::activity

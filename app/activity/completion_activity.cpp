/*
 * Turns the life of one streamed completion into a single activity row. The constructor stamps the
 * start; later either record_completion_activity or the destructor takes the pending entry, fills
 * in duration and outcome and hands it to record_activity. The optional entry is also the marker
 * for work still to do: once it is empty, neither path writes again.
 */
#include "app/activity/completion_activity.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>

#include <fmt/core.h>

#include "app/activity/activity_log.h"
#include "app/activity/internal/text_measure.h"
#include "vorma-core/log.h"

namespace vorma::app::activity {
namespace {

// Characters of the answer, saturating at the largest row value.
std::int64_t answer_chars(std::string_view text) {
  // Clamping before the cast keeps a huge count from turning negative.
  constexpr auto kMax = static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(std::min(internal::character_count(text), kMax));
}

template <class T> std::string optional_text(const std::optional<T>& value) {
  return value ? fmt::format("Some({})", *value) : std::string("None");
}

void log_timings(const StreamTimings& t) {
  // Spares the formatting of six figures when the line would be dropped.
  if (!log::enabled(log::Level::Info, kActivityLogTarget)) return;
  log::info(kActivityLogTarget,
            "Local completion timings: {} tok/s prefill over {} tokens, {} tok/s decode over {} "
            "tokens, cache_n={}, reference hour {}s",
            optional_text(t.prompt_per_second), optional_text(t.prompt_n),
            optional_text(t.predicted_per_second), optional_text(t.predicted_n),
            optional_text(t.cache_n), optional_text(reference_hour_seconds(t)));
}

} // namespace

// An empty `clock` falls back to the steady clock. Members are initialised in the order the class
// declares them, so clock_ must stay declared before started_, which calls it.
CompletionActivity::CompletionActivity(AppHandle& app, ActivityEntry pending,
                                       std::shared_ptr<TimingsSlot> timings, ActivityClock clock)
    : app_(&app), pending_(std::move(pending)), timings_(std::move(timings)),
      clock_(clock ? std::move(clock)
                   : ActivityClock([] { return std::chrono::steady_clock::now(); })),
      started_(clock_()) {
  // Replaces whatever kind the opener set.
  pending_->kind = ActivityKind::Llm;
}

// Moving from an optional leaves it engaged, so pending_ is exchanged for nullopt; otherwise the
// destructor of the moved-from guard would record a second row.
CompletionActivity::CompletionActivity(CompletionActivity&& other) noexcept
    : app_(other.app_), pending_(std::exchange(other.pending_, std::nullopt)),
      timings_(std::move(other.timings_)), clock_(std::move(other.clock_)),
      started_(other.started_) {}

CompletionActivity::~CompletionActivity() {
  if (!pending_) return;
  ActivityEntry entry = std::move(*pending_);
  pending_.reset();
  entry.duration_ms = elapsed_ms();
  entry.outcome = ActivityOutcome::Cancelled;
  record_activity(*app_, entry);
}

// Whole milliseconds, cut and not rounded: 1234.999 ms gives 1234. A clock that stood still or
// went back gives 0.
std::int64_t CompletionActivity::elapsed_ms() const {
  const auto elapsed = clock_() - started_;
  if (elapsed <= std::chrono::steady_clock::duration::zero()) return 0;
  return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

// The guard is taken by value and its entry removed at once, so its destructor finds nothing
// pending when the parameter dies.
void record_completion_activity(CompletionActivity guard, Result<std::string> result) {
  if (!guard.pending_) return;
  ActivityEntry entry = std::move(*guard.pending_);
  guard.pending_.reset();
  entry.duration_ms = guard.elapsed_ms();

  // The match is exact: "cancelled" in lower case falls through to the error branch and is
  // classified there.
  if (!result && result.error().message == "Cancelled") {
    entry.outcome = ActivityOutcome::Cancelled;
    entry.error_code.reset();
    entry.output_chars.reset();
  } else if (!result) {
    entry.outcome = ActivityOutcome::Error;
    entry.error_code = classify_error_code(result.error().message);
    entry.output_chars.reset();
  } else {
    entry.outcome = ActivityOutcome::Ok;
    entry.error_code.reset();
    entry.output_chars = answer_chars(*result);
  }

  // Emptied whatever the outcome, so figures never leak into a later completion.
  std::optional<StreamTimings> timings;
  // A guard may be opened with a null slot, which counts as no timings.
  if (guard.timings_) timings = guard.timings_->take();

  // On every other path the details the opener supplied stay in the row.
  if (entry.data_flow == DataFlow::Local && result) {
    if (!timings) {
      log::warn(kActivityLogTarget,
                "Local completion reported no timings; the speed verdict has nothing new");
    } else {
      log_timings(*timings);
      entry.details = timings_details_text(*timings);
    }
  }
  record_activity(*guard.app_, entry);
}

} // namespace vorma::app::activity

/*
 * Detects when batch recognition falls behind live speech and has one lane tell the user.
 * note_batch_cost feeds a DegradeWindow and sets the shared asr_degraded flag;
 * surface_degrade_warning reads that flag and claims toast_shown before it reports. Nothing here
 * clears asr_degraded, so the degraded state lasts until other code resets it.
 */
#include "vorma-engine/workers/degrade.h"

#include "vorma-core/log.h"
#include "vorma-engine/workers/commit_worker.h"
#include "vorma-engine/workers/internal/lane_names.h"

namespace vorma::engine {

std::optional<double> DegradeWindow::record(std::chrono::steady_clock::time_point enqueued_at,
                                            std::uint64_t batch_ms) {
  entries_.push_back({enqueued_at, batch_ms});
  while (entries_.size() > kDegradeWindowSize)
    entries_.pop_front();
  if (entries_.size() != kDegradeWindowSize) return std::nullopt;
  // The span covers the five gaps between six entries, the sum all six batch times: queued 1000 ms
  // apart at 710 ms each, that is 4260 / 5000 = 0.852, just over kDegradeRatio.
  const auto span = std::chrono::duration_cast<std::chrono::milliseconds>(
                        entries_.back().enqueued_at - entries_.front().enqueued_at)
                        .count();
  if (span <= 0) return std::nullopt;
  double sum = 0.0;
  for (const auto& entry : entries_)
    sum += static_cast<double>(entry.batch_ms);
  return sum / static_cast<double>(span);
}

void note_batch_cost(DegradeWindow& window, const SharedFlag& asr_degraded,
                     std::chrono::steady_clock::time_point enqueued_at, std::uint64_t batch_ms) {
  // Returns before recording, so utterances committed while degraded leave the window as it was.
  if (!asr_degraded || asr_degraded->load()) return;
  const auto ratio = window.record(enqueued_at, batch_ms);
  if (!ratio || *ratio < kDegradeRatio) return;
  asr_degraded->store(true);
  log::warn(kDegradeTarget,
            "live ASR degrade ENGAGED: batch used {:.2f} of wall time over {} utts >= {:.2f} — "
            "dropping batch, streaming preview becomes final",
            *ratio, kDegradeWindowSize, kDegradeRatio);
}

void surface_degrade_warning(const SharedFlag& asr_degraded, const SharedFlag& toast_shown,
                             Lane lane, TentativeHost& host) {
  if (asr_degraded && asr_degraded->load()) {
    // exchange sets the flag and returns its old value in one step, so two lanes arriving together
    // cannot both see false.
    if (!toast_shown || toast_shown->exchange(true)) return;
    log::warn(kDegradeTarget, "InProcessEngine {}: live ASR degraded — surfacing toast",
              internal::lane_display_name(lane));
    host.emit_event(HealthWarning{.kind = HealthWarningKind::AsrDegraded,
                                  .message = std::string(kDegradeMessage),
                                  .consecutive_failures = std::nullopt,
                                  .selections = {}});
    return;
  }
  if (toast_shown) toast_shown->store(false);
}

} // namespace vorma::engine

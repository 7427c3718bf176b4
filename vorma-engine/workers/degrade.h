// Live degrade: when batch recognition of a lane's last six utterances took at
// least 85 % of the wall time they arrived over, both live lanes stop running
// the batch pass and commit their streaming previews, and the user is warned
// once per degraded period. Lasts until the next session start clears the flag.
//
//   DegradeWindow window;
//   note_batch_cost(window, models.asr_degraded, item.enqueued_at, batch_ms);
//   surface_degrade_warning(models.asr_degraded, models.degrade_toast_shown, lane, host);
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "vorma-engine/lane/tentative_tracking.h"
#include "vorma-engine/workers/commit_message.h"

namespace vorma::engine {

inline constexpr std::size_t kDegradeWindowSize = 6;
inline constexpr double kDegradeRatio = 0.85;
inline constexpr std::string_view kDegradeMessage =
    "Your computer couldn't keep up, so live transcription switched to a faster, "
    "lower-accuracy mode. Recording continues normally.";

// The last six (queued instant, batch time) pairs of a commit worker, oldest first.
class DegradeWindow {
public:
  // Appends an entry, dropping the oldest beyond six. With exactly six held and
  // a positive span between the oldest and newest instant (whole ms), returns
  // the batch time's share of that span; else nothing.
  std::optional<double> record(std::chrono::steady_clock::time_point enqueued_at,
                               std::uint64_t batch_ms);
  void clear() { entries_.clear(); }
  std::size_t size() const { return entries_.size(); }

private:
  struct Entry {
    std::chrono::steady_clock::time_point enqueued_at;
    std::uint64_t batch_ms = 0;
  };
  std::deque<Entry> entries_;
};

// Records one utterance's batch time and engages degrade (sets the flag, warns)
// when the window's share reaches kDegradeRatio. Does nothing without a flag or
// once it is set.
void note_batch_cost(DegradeWindow& window, const SharedFlag& asr_degraded,
                     std::chrono::steady_clock::time_point enqueued_at, std::uint64_t batch_ms);

// After every committed utterance: while degraded, the first lane to get here
// in the degraded period emits the "healthWarning" (kind AsrDegraded); while
// not degraded, re-arms the warning for a later period. Nothing without flags.
void surface_degrade_warning(const SharedFlag& asr_degraded, const SharedFlag& toast_shown,
                             Lane lane, TentativeHost& host);

} // namespace vorma::engine

// Live speaker attribution of committed lines: choosing the speaker before the
// line is shown and stored (channel locks, rosters, the matchers, anchors, the
// cold start, automatic addition), and after the store feeding back what was
// learnt (participant, channel pin and sweep, voice reference, lock
// proposals, `speaker:assigned`).
//
//   bool shared = select_live_speaker(app, line, meeting_id);   // before the emit
//   attribute_stored_segment(app, stored);                       // after the insert
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-engine/lane/utterance.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::engine {

// Writes the chosen speaker into `line` (which has none) when one is found.
// Answers whether the line fell on a locked channel whose roster holds two or
// more speakers.
bool select_live_speaker(AppHandle& app, vorma::engine::CommittedUtterance& line,
                         std::string_view meeting_id);

// What dispatch hands over after storing a "matched" or "locked" line.
struct StoredAttribution {
  std::string meeting_id;
  std::string segment_id;
  std::string speaker_id;
  std::string kind; // the stored kind text: "matched" or "locked"
  std::optional<std::string> label;
  std::int32_t color = 0;
  std::optional<float> confidence;
  std::string source; // "microphone" or "system"
  std::optional<std::vector<float>> embedding;
  double window_start = 0; // seconds from the line's start
  double window_len = 0;
  bool ambiguous = false;
  double start_time = 0; // on the meeting's time line
  double duration = 0;
  std::optional<std::string> match_rule;
};

void attribute_stored_segment(AppHandle& app, const StoredAttribution& line);

// `speaker:assigned` for one stored line; a failed emission is dropped.
void emit_speaker_assigned(AppHandle& app, std::string_view meeting_id,
                           std::string_view segment_id, std::string_view speaker_id,
                           const std::optional<std::string>& label, std::string_view kind,
                           std::optional<float> confidence);

} // namespace vorma::app::engine

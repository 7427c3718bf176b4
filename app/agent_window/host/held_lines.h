// The transcript lines the assistant holds in memory, each tagged with the
// meeting it was heard in, and the meeting that ended last. The live
// transcript feeds them as lines are committed; the write-up and the
// post-meeting latch read them after the meeting.
//
//   core.held_lines.add({"m-1", {"Ana", "system", "Ship it on Friday.", 843.0}});
//   auto lines = core.held_lines.of_meeting("m-1");   // in the order they were added
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/agent_window/prompt/user_prompt.h"

namespace vorma::app::agent_window {

struct HeldLine {
  std::string meeting_id;
  TranscriptLine line;
};

class HeldLines {
public:
  // The newest lines kept; adding more drops the oldest.
  static constexpr std::size_t kKept = 20000;

  void add(HeldLine line);
  // A copy of the lines from position `start` on (0: all), oldest first.
  std::vector<HeldLine> lines(std::size_t start = 0) const;
  // The lines of one meeting, in the order they were added.
  std::vector<TranscriptLine> of_meeting(std::string_view meeting_id) const;
  bool has_meeting(std::string_view meeting_id) const;

  void note_last_ended_meeting(std::string meeting_id);
  std::optional<std::string> last_ended_meeting() const;

private:
  mutable std::mutex mutex_;
  std::deque<HeldLine> lines_;
  std::optional<std::string> last_ended_;
};

} // namespace vorma::app::agent_window

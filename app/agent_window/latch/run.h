// The post-meeting latch: for 60 seconds after a meeting the owner may ask
// the assistant aloud without its name. A worker thread ("agent-latch")
// turns heard lines into a request, closes it after 2 seconds of silence (or
// at the span's end, after up to 5 seconds of grace) and admits it as a
// turn; "stop" and its kin drop it; what is heard while the assistant speaks
// is not taken. The bubble follows it through "agent:latch".
//
//   if (auto ok = latch.start(app, profile, meeting_id); !ok) return ok;
//   latch.stop();                    // behind agent_latch_stop
//   auto reading = latch.reading();  // {seconds, taking, fraction} or none
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "app/agent_window/assistant_host.h"
#include "app/agent_window/latch/ears.h"
#include "app/settings/agent_identity.h"
#include "vorma-core/error.h"

namespace vorma::app::agent_window {

class HeldLines;

struct LatchParts {
  std::shared_ptr<AgentEars> ears;                              // none: `NoEars`
  std::function<bool(std::chrono::milliseconds)> spoke_within;  // none: never spoke
  std::function<std::chrono::steady_clock::time_point()> clock; // none: the steady clock
};

class PostMeetingLatch {
public:
  PostMeetingLatch(LatchParts parts, const HeldLines& lines);
  ~PostMeetingLatch();

  // Opens the latch for the meeting that just ended; the refusal texts
  // "The assistant is off.", "Nothing was said in that meeting.", "The
  // assistant does not answer to its name in this mode." or the listener's.
  Status start(AppHandle& app, const settings::AgentProfile& profile, std::string_view meeting_id);
  // The user's stop: the worker closes within half a second.
  void stop();
  // None while no span runs.
  std::optional<LatchReading> reading() const;
  // From a start until its worker ended.
  bool open() const;
  // The application is quitting: the worker is stopped and joined.
  void quit();

  struct State;

private:
  std::shared_ptr<State> state_;
};

} // namespace vorma::app::agent_window

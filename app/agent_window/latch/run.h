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
#include "app/agent_window/host/write_up.h"
#include "app/agent_window/latch/ears.h"
#include "app/settings/agent_identity.h"
#include "vorma-core/channel.h"
#include "vorma-core/error.h"

namespace vorma::app::agent_window {

class HeldLines;

inline constexpr std::string_view kLatchAssistantOff = "The assistant is off.";
inline constexpr std::string_view kNotAnsweringToName =
    "The assistant does not answer to its name in this mode.";

// How long the latch listens.
inline constexpr std::chrono::seconds kLatchSpan{60};

struct LatchParts {
  // Waits at most the given time for the listener's next message; none when
  // nothing came in time or the channel closed (the receiver tells which).
  using Wait = std::function<std::optional<LatchMessage>(channel::Receiver<LatchMessage>&,
                                                         std::chrono::milliseconds)>;

  std::shared_ptr<AgentEars> ears;                              // none: `NoEars`
  std::function<bool(std::chrono::milliseconds)> spoke_within;  // none: never spoke
  std::function<std::chrono::steady_clock::time_point()> clock; // none: the steady clock
  Wait wait;                                                    // none: the receiver's own wait
  // Told on the worker once the latch closed and the after-meeting steps ran.
  std::function<void()> closed;
};

class PostMeetingLatch {
public:
  PostMeetingLatch(LatchParts parts, const HeldLines& lines);
  // Stops and joins the worker, as `quit`.
  ~PostMeetingLatch();

  // Opens the latch for the meeting that just ended; the refusal texts
  // "The assistant is off.", "Nothing was said in that meeting.", "The
  // assistant does not answer to its name in this mode.", "The microphone is
  // already open." (a latch is open) or the listener's.
  Status start(AppHandle& app, const settings::AgentProfile& profile, std::string_view meeting_id);
  // The user's stop: the worker closes within half a second.
  void stop();
  // None while no span runs.
  std::optional<LatchReading> reading() const;
  // From a start until its worker ended.
  bool open() const;
  // The application is quitting: the worker is stopped and joined, and no
  // latch starts any more.
  void quit();

  struct State;

private:
  std::shared_ptr<State> state_;
};

} // namespace vorma::app::agent_window

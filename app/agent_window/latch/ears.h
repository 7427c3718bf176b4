// The microphone side the post-meeting latch listens through: it opens a
// listener for a span and delivers finished lines, speech starting and
// stopping, and the end of its session on one channel. The assistant's
// windows provide the real one over the question microphone; until they are
// there the null ears cannot listen.
//
//   auto heard = ears.open_latch_listener(app, std::chrono::seconds(60), meeting_id);
//   while (auto message = heard->recv_for(500ms)) ...
//   ears.end_latch_listener(true);
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "vorma-core/channel.h"
#include "vorma-core/error.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::agent_window {

inline constexpr std::string_view kNotReadyToListen = "vorma is not ready to listen yet.";
inline constexpr std::string_view kMicrophoneAlreadyOpen = "The microphone is already open.";

struct LatchMessage {
  enum class Kind { Heard, Speech, SessionEnd };
  Kind kind = Kind::Heard;
  std::string text;      // Heard: the finished line
  bool speaking = false; // Speech: true when speech starts, false when it stops
};

class AgentEars {
public:
  virtual ~AgentEars() = default;
  // Whether the listening side can take questions.
  virtual bool ears_available() { return true; }
  // The listener's messages, or "The microphone is already open.", "vorma is
  // not ready to listen yet.".
  virtual Result<channel::Receiver<LatchMessage>>
  open_latch_listener(AppHandle& app, std::chrono::seconds span, std::string_view meeting_id) = 0;
  // Ends the latch listener once (`end`: whether what it still holds is
  // dropped); a second end finds nothing to end.
  virtual void end_latch_listener(bool end) = 0;
  // Whether the microphone is still waiting to open.
  virtual bool microphone_waiting() { return false; }
};

class NoEars final : public AgentEars {
public:
  Result<channel::Receiver<LatchMessage>> open_latch_listener(AppHandle&, std::chrono::seconds,
                                                              std::string_view) override {
    return fail(std::string(kNotReadyToListen));
  }
  void end_latch_listener(bool) override {}
};

} // namespace vorma::app::agent_window

// How the assistant hears the user: the live transcript lines it keeps, the
// hold-to-talk press, the reply window after a spoken answer, the question
// microphone outside meetings and the ears of the post-meeting latch. The
// parts live in ears/live_lines.h, press.h, trigger.h, ears/live.h and
// ears/latch_ears.h; they share one clock so that tests can move time.
//
//   auto listening = make_listening();          // the program's, over dictation
//   listening->press->is_press_held();
//   listening->mic->is_listening();
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::agent_window {

class LiveLineBuffer;
class PressSide;
class ReplyWindow;
class QuestionMic;
class AgentEars;

// The time the listening parts read and the waits they make.
class ListeningClock {
public:
  virtual ~ListeningClock() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
  // The capture clock: monotonic time that stops during suspend, in 100 ns ticks.
  virtual std::uint64_t interrupt_ticks() = 0;
  virtual void sleep_for(std::chrono::milliseconds duration) = 0;
};

// The steady clock, the system's interrupt time and a blocking sleep.
std::shared_ptr<ListeningClock> real_listening_clock();

struct Listening {
  std::shared_ptr<ListeningClock> clock;
  std::shared_ptr<LiveLineBuffer> live;
  std::shared_ptr<PressSide> press;
  std::shared_ptr<ReplyWindow> reply;
  // The live ear over dictation's listen sessions (not gated: the host's
  // switch is checked by its callers).
  std::shared_ptr<QuestionMic> mic;
  // The post-meeting latch listens through the same live ear.
  std::shared_ptr<AgentEars> latch_ears;
};

// Every part made, the question microphone over dictation's listen sessions.
std::shared_ptr<Listening> make_listening(std::shared_ptr<ListeningClock> clock = nullptr);

// Whether the question microphone listens now; no parts: it does not.
bool question_mic_listening(const std::shared_ptr<Listening>& listening);

// What a change of the listening state tells the rest: the assistant's
// change signal, and a refresh of the ear's look.
void listening_changed(AppHandle& app);

} // namespace vorma::app::agent_window

// Hold-to-talk during a recorded meeting: the meeting's own transcript
// carries what the user says, so a press notes where the live lines stood
// and its release collects the microphone lines said meanwhile. Also the
// question microphone's interface for listening outside a meeting, with the
// gate that refuses while the assistant is off.
//
//   if (begin_press(app, parts)) ...                 // agent_listen_start in a recording
//   auto asked = end_press(app, parts);             // agent_listen_stop
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "vorma-core/error.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::agent_window {

struct WindowParts;

// The live transcript lines kept for the assistant (at most 600).
class LiveLineBuffer {
public:
  virtual ~LiveLineBuffer() = default;
};

class PressSide {
public:
  virtual ~PressSide() = default;
  // A hold is under way (held for less than 120 s).
  virtual bool is_press_held() const = 0;
  // Back to idle (a leave, a stop of listening).
  virtual void set_idle() = 0;
};

// What a release collected: the joined microphone lines and the hold's times.
struct PressQuestion {
  std::string question;
  std::chrono::steady_clock::time_point pressed_at;
  std::chrono::steady_clock::time_point released_at;
};

// False outside a recording (or during an import).
bool begin_press(AppHandle& app, WindowParts& parts);
// None for a hold that was not live; the question may be empty.
std::optional<PressQuestion> end_press(AppHandle& app, WindowParts& parts);

// Listening outside a meeting.
class QuestionMic {
public:
  virtual ~QuestionMic() = default;
  virtual bool can_listen() = 0;
  virtual Status open_question_mic(AppHandle& app) = 0;
  // The words heard, or a refusal.
  virtual Result<std::string> close_question_mic(AppHandle& app) = 0;
  virtual void stop(AppHandle& app) = 0;
  virtual bool is_listening() = 0;
  virtual bool awaiting_listener() = 0;
};

// Start-up: the engine's tap of committed lines and the latch's ears.
void start_listening(AppHandle& app, std::shared_ptr<WindowParts> parts);

} // namespace vorma::app::agent_window

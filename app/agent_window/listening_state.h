// How the assistant hears the user: the live transcript lines it keeps, the
// hold-to-talk press, the reply window after a spoken answer and the
// question microphone outside meetings. The parts live in press.h,
// trigger.h and ears/live.h.
#pragma once

#include <memory>

namespace vorma::app::agent_window {

class LiveLineBuffer;
class PressSide;
class ReplyWindow;
class QuestionMic;

struct Listening {
  std::shared_ptr<LiveLineBuffer> live;
  std::shared_ptr<PressSide> press;
  std::shared_ptr<ReplyWindow> reply;
  std::shared_ptr<QuestionMic> mic;
};

// Every part made, the question microphone over dictation's listen sessions.
std::shared_ptr<Listening> make_listening();

} // namespace vorma::app::agent_window

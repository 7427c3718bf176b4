// The post-meeting latch's ears: a streaming session of the live ear for the
// latch's span, whose live text, speech activity and close are passed on to
// the latch as its messages by a small pump thread ("agent-latch-ear").
//
//   auto ears = std::make_shared<LatchEars>(live_ear);
//   auto heard = ears->open_latch_listener(app, kLatchSpan, meeting_id);
//   ears->end_latch_listener(/*end=*/false);   // the rest is still delivered
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "app/agent_window/ears/question_mic.h"
#include "app/agent_window/latch/ears.h"
#include "vorma-core/thread.h"

namespace vorma::app::agent_window {

class LatchEars final : public AgentEars {
public:
  explicit LatchEars(std::shared_ptr<QuestionMic> ear);
  // Stops and joins the pump.
  ~LatchEars() override;

  bool ears_available() override { return ear_->can_listen(); }
  // Opens the session for the span and the latch's grace after it.
  Result<channel::Receiver<LatchMessage>> open_latch_listener(AppHandle& app,
                                                              std::chrono::seconds span,
                                                              std::string_view meeting_id) override;
  // `end`: what the session still holds is dropped; else it is delivered
  // and the session's close follows.
  void end_latch_listener(bool end) override;
  bool microphone_waiting() override { return ear_->awaiting_listener(); }

private:
  void stop_pump();

  std::shared_ptr<QuestionMic> ear_;
  std::mutex mutex_;
  AppHandle* app_ = nullptr; // the handle of the last open; it outlives the ears
  NamedThread pump_;
  std::shared_ptr<std::atomic<bool>> pump_stop_;
};

} // namespace vorma::app::agent_window

#include "app/agent_window/ears/question_mic.h"

#include <utility>

#include "app/agent_window/assistant_host.h"
#include "app/dictation/dictation_manager.h"

namespace vorma::app::agent_window {

namespace {
// Returned as a bare error, so the same helper serves methods that give a Status and those that
// give a Result.
std::unexpected<Error> assistant_off() { return fail(std::string(kAssistantOff)); }
std::unexpected<Error> cannot_listen() { return fail(std::string(kCannotListenOutsideMeeting)); }
} // namespace

QuestionMicGate::QuestionMicGate(std::shared_ptr<QuestionMic> inner,
                                 std::function<bool()> switched_on)
    : inner_(std::move(inner)), switched_on_(std::move(switched_on)) {}

// While the switch is off the inner microphone is not even asked.
bool QuestionMicGate::can_listen() { return switched_on_() && inner_->can_listen(); }

Status QuestionMicGate::open_question_mic(AppHandle& app) {
  if (!switched_on_()) return assistant_off();
  // A refusal from the inner microphone returns here, so the stop below is reached only with a
  // session open.
  VORMA_TRY(inner_->open_question_mic(app));
  if (switched_on_()) return {};
  inner_->stop(app);
  return assistant_off();
}

Result<LiveText> QuestionMicGate::open_with(AppHandle& app, std::uint64_t bound,
                                            std::int32_t parameter,
                                            std::optional<std::string> text) {
  if (!switched_on_()) return assistant_off();
  Result<LiveText> opened = inner_->open_with(app, bound, parameter, std::move(text));
  // A failed open keeps its own error even if the switch went off meanwhile, as there is no
  // session to stop.
  if (!opened || switched_on_()) return opened;
  inner_->stop(app);
  return assistant_off(); // the live text is dropped with `opened`
}

Result<QuestionHeard> QuestionMicGate::close_question_mic(AppHandle& app) {
  return inner_->close_question_mic(app);
}
void QuestionMicGate::collect_ended_session(AppHandle& app) { inner_->collect_ended_session(app); }
void QuestionMicGate::stop(AppHandle& app) { inner_->stop(app); }
void QuestionMicGate::stop_streaming(AppHandle& app) { inner_->stop_streaming(app); }
void QuestionMicGate::finish_streaming(AppHandle& app) { inner_->finish_streaming(app); }
bool QuestionMicGate::is_listening() { return inner_->is_listening(); }
bool QuestionMicGate::awaiting_listener() { return inner_->awaiting_listener(); }

Status NoQuestionMic::open_question_mic(AppHandle&) { return cannot_listen(); }
Result<LiveText> NoQuestionMic::open_with(AppHandle&, std::uint64_t, std::int32_t,
                                          std::optional<std::string>) {
  return cannot_listen();
}
Result<QuestionHeard> NoQuestionMic::close_question_mic(AppHandle&) { return cannot_listen(); }

} // namespace vorma::app::agent_window

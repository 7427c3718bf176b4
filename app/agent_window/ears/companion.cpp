/*
 * Lets a companion open the question microphone, close it and receive the heard text. Calls pass
 * from GatedCompanion through a QuestionMicGate to RegisteredEar, which forwards them to the
 * microphone of the currently registered windows. The gate is also given a check that the
 * assistant exists and is enabled. Errors from opening and closing travel back to the caller
 * unchanged.
 */
#include "app/agent_window/ears/companion.h"

#include <utility>

#include "app/agent_window/ears/question_mic.h"
#include "app/agent_window/latch/ears.h"
#include "app/agent_window/window/parts.h"
#include "app/dictation/dictation_manager.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"

namespace vorma::app::agent_window {

namespace {

// The live ear of the windows registered on the handle; until they are
// there, nothing can listen yet.
class RegisteredEar final : public QuestionMic {
public:
  explicit RegisteredEar(AppHandle& app) : app_(app) {}

  bool can_listen() override {
    auto mic = ear();
    return mic && mic->can_listen();
  }
  Status open_question_mic(AppHandle& app) override {
    auto mic = ear();
    if (!mic) return fail(std::string(kNotReadyToListen));
    return mic->open_question_mic(app);
  }
  Result<LiveText> open_with(AppHandle& app, std::uint64_t bound, std::int32_t parameter,
                             std::optional<std::string> text) override {
    auto mic = ear();
    if (!mic) return fail(std::string(kNotReadyToListen));
    return mic->open_with(app, bound, parameter, std::move(text));
  }
  Result<QuestionHeard> close_question_mic(AppHandle& app) override {
    auto mic = ear();
    // Without windows nothing can have been opened, so closing reports that, whereas the opening
    // calls report that listening is not ready.
    if (!mic) return fail(std::string(kMicrophoneNotOpen));
    return mic->close_question_mic(app);
  }
  void collect_ended_session(AppHandle& app) override {
    if (auto mic = ear()) mic->collect_ended_session(app);
  }
  void stop(AppHandle& app) override {
    if (auto mic = ear()) mic->stop(app);
  }
  void stop_streaming(AppHandle& app) override {
    if (auto mic = ear()) mic->stop_streaming(app);
  }
  void finish_streaming(AppHandle& app) override {
    if (auto mic = ear()) mic->finish_streaming(app);
  }
  bool is_listening() override {
    auto mic = ear();
    return mic && mic->is_listening();
  }
  bool awaiting_listener() override {
    auto mic = ear();
    return mic && mic->awaiting_listener();
  }

private:
  // Looked up on every call and not stored, so a listener may be made before the windows exist.
  // The returned shared pointer keeps the microphone alive during the call.
  std::shared_ptr<QuestionMic> ear() const {
    auto parts = window_parts(app_);
    return parts ? parts->listening->mic : nullptr;
  }

  AppHandle& app_;
};

class GatedCompanion final : public CompanionListener {
public:
  // The handle is kept by reference, in the check as well, so it must outlive this object. The
  // check is passed as a function so that it reads the assistant's present setting, not the one at
  // construction.
  explicit GatedCompanion(AppHandle& app)
      : app_(app), gate_(std::make_shared<RegisteredEar>(app), [&app] {
          auto state = app.state();
          return state && state->assistant && state->assistant->enabled();
        }) {}

  bool can_listen() override { return gate_.can_listen(); }
  Status open_microphone() override { return gate_.open_question_mic(app_); }
  Result<std::string> close_microphone() override {
    // On failure this returns the error at once; otherwise only the text of what was heard is
    // passed on.
    VORMA_ASSIGN_OR_RETURN(QuestionHeard heard, gate_.close_question_mic(app_));
    return std::move(heard.text);
  }

private:
  AppHandle& app_;
  QuestionMicGate gate_;
};

} // namespace

std::shared_ptr<CompanionListener> make_companion_listener(AppHandle& app) {
  return std::make_shared<GatedCompanion>(app);
}

} // namespace vorma::app::agent_window

// The question microphone: listening outside a meeting, one session at a
// time. A plain session is opened, then closed for what was heard; a
// streaming one delivers its text as it is recognised and is ended by
// finishing or stopping it. The gate in front of it refuses while the
// assistant is off; a build without such a microphone answers with its own
// refusal.
//
//   if (auto opened = mic.open_question_mic(app); !opened) show(opened.error().message);
//   Result<QuestionHeard> heard = mic.close_question_mic(app);   // blocks
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "vorma-core/channel.h"
#include "vorma-core/error.h"

namespace vorma::app {
class AppHandle;
}
namespace vorma::app::dictation {
struct ListenProgress;
}

namespace vorma::app::agent_window {

// What a closed plain session heard.
struct QuestionHeard {
  std::string text{}; // trimmed, never empty
  std::chrono::steady_clock::time_point opened_at{};
  std::chrono::steady_clock::time_point closing_at{};
  std::chrono::steady_clock::time_point heard_at{};
};

// The live text of a streaming session: each newly recognised piece,
// speech starting and stopping, and its close.
using LiveText = channel::Receiver<dictation::ListenProgress>;

class QuestionMic {
public:
  virtual ~QuestionMic() = default;
  virtual bool can_listen() = 0;
  // Opens a plain session; refused with a sentence for the user.
  virtual Status open_question_mic(AppHandle& app) = 0;
  // Opens a streaming session for `bound` seconds; `text` travels with the
  // job (the meeting's id). Gives the session's live text.
  virtual Result<LiveText> open_with(AppHandle& app, std::uint64_t bound, std::int32_t parameter,
                                     std::optional<std::string> text) = 0;
  // Ends a plain session and waits (bounded) for what it heard.
  virtual Result<QuestionHeard> close_question_mic(AppHandle& app) = 0;
  // Lets go of a session whose answer already came (a refusal is shown).
  virtual void collect_ended_session(AppHandle& app) = 0;
  // Drops any session, abandoning what it heard.
  virtual void stop(AppHandle& app) = 0;
  // Ends a streaming session, abandoning (stop) or delivering (finish) the rest.
  virtual void stop_streaming(AppHandle& app) = 0;
  virtual void finish_streaming(AppHandle& app) = 0;
  virtual bool is_listening() = 0;
  // Whether the microphone is still waiting to open for a question.
  virtual bool awaiting_listener() = 0;
};

// The question microphone behind the assistant's switch (Settings >
// Experimental): opening is refused while it is off, and an open that
// succeeds while the switch goes off is stopped and refused.
class QuestionMicGate final : public QuestionMic {
public:
  QuestionMicGate(std::shared_ptr<QuestionMic> inner, std::function<bool()> switched_on);

  bool can_listen() override;
  Status open_question_mic(AppHandle& app) override;
  Result<LiveText> open_with(AppHandle& app, std::uint64_t bound, std::int32_t parameter,
                             std::optional<std::string> text) override;
  Result<QuestionHeard> close_question_mic(AppHandle& app) override;
  void collect_ended_session(AppHandle& app) override;
  void stop(AppHandle& app) override;
  void stop_streaming(AppHandle& app) override;
  void finish_streaming(AppHandle& app) override;
  bool is_listening() override;
  bool awaiting_listener() override;

private:
  std::shared_ptr<QuestionMic> inner_;
  std::function<bool()> switched_on_;
};

// A build without a question microphone.
class NoQuestionMic final : public QuestionMic {
public:
  bool can_listen() override { return false; }
  Status open_question_mic(AppHandle& app) override;
  Result<LiveText> open_with(AppHandle& app, std::uint64_t bound, std::int32_t parameter,
                             std::optional<std::string> text) override;
  Result<QuestionHeard> close_question_mic(AppHandle& app) override;
  void collect_ended_session(AppHandle&) override {}
  void stop(AppHandle&) override {}
  void stop_streaming(AppHandle&) override {}
  void finish_streaming(AppHandle&) override {}
  bool is_listening() override { return false; }
  bool awaiting_listener() override { return false; }
};

} // namespace vorma::app::agent_window

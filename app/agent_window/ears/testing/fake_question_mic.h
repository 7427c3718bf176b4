// A question microphone that only answers whether it listens and counts its
// stops; opening a streaming session or collecting a question is refused.
//
//   auto mic = std::make_shared<FakeQuestionMic>();
//   parts->listening->mic = mic;
//   mic->listening = true;
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "app/agent_window/ears/question_mic.h"
#include "app/dictation/dictation_manager.h"

namespace vorma::app::agent_window::testing {

class FakeQuestionMic final : public QuestionMic {
public:
  bool can_listen() override { return true; }
  Status open_question_mic(AppHandle&) override { return {}; }
  Result<LiveText> open_with(AppHandle&, std::uint64_t, std::int32_t,
                             std::optional<std::string>) override {
    return fail("not in this fake");
  }
  Result<QuestionHeard> close_question_mic(AppHandle&) override { return fail("nothing"); }
  void collect_ended_session(AppHandle&) override {}
  void stop(AppHandle&) override { ++stops; }
  void stop_streaming(AppHandle&) override {}
  void finish_streaming(AppHandle&) override {}
  bool is_listening() override { return listening.load(); }
  bool awaiting_listener() override { return false; }

  std::atomic<bool> listening{false};
  std::atomic<int> stops{0};
};

} // namespace vorma::app::agent_window::testing

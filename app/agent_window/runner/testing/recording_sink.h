// A progress sink for run tests that writes down every call, in order, as
// short texts ("mark resolved", "tool", "spoken It is three.", "begin" …).
//
//   RecordingSink sink;
//   inputs.sink = &sink;
//   EXPECT_FALSE(sink.saw("begin"));
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/agent_window/turn/progress_sink.h"

namespace vorma::app::agent_window::testing {

// What the run told its turn's progress sink, in order.
class RecordingSink final : public ProgressSink {
public:
  void set_heard(std::size_t lines) override { add("heard " + std::to_string(lines)); }
  void set_meeting_off() override { add("meeting off"); }
  void tool_event(const llm::cli_agent::ToolEvent&, bool) override { add("tool"); }
  void tool_finished(const llm::cli_agent::ToolUse& use,
                     const llm::cli_agent::ToolResult&) override {
    add("finished " + use.id);
  }
  void tool_denied(const llm::cli_agent::PermissionDenial&) override { add("denied"); }
  void voice_spoken_piece(std::string_view text) override { add("spoken " + std::string(text)); }
  void voice_spoken_closed() override { add("spoken closed"); }
  void voice_spoken_restart() override { add("restart"); }
  void begin() override { add("begin"); }
  void turn_mark(TimingMark mark) override { add("mark " + std::string(mark_name(mark))); }

  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  bool saw(std::string_view call) const {
    for (const auto& one : calls())
      if (one == call) return true;
    return false;
  }

private:
  void add(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

} // namespace vorma::app::agent_window::testing

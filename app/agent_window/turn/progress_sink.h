// How a running turn reports what it does. The run of the command-line agent
// calls these operations from its own thread; the turn's tap (the host side)
// implements them, keeps the working record and publishes every change.
//
//   sink.turn_mark(TimingMark::Spawning);
//   sink.tool_event(use, /*library=*/true);
//   sink.voice_spoken_piece("It is three.");
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/llm/cli_agent/records.h"

namespace vorma::app::agent_window {

// The named moments of a turn, recorded once each.
enum class TimingMark : std::uint8_t {
  KeyDown,
  KeyUp,
  Heard,
  Admitted,
  Resolved,
  Spawning,
  Init,
  FirstMessage,
  FirstThinking,
  FirstTool,
  FirstText,
  SpokenOpened,
  Released,
  PackReady,
  DeviceOpen,
  FirstSample,
};

// "key_down", "key_up", "heard", "admitted", … "first_sample".
std::string_view mark_name(TimingMark mark);

class ProgressSink {
public:
  virtual ~ProgressSink() = default;

  // Transcript lines the prompt took in.
  virtual void set_heard(std::size_t lines) = 0;
  // The assistant was off for the meeting: nothing of it was given.
  virtual void set_meeting_off() = 0;
  // A tool started or was reported done. `library` is false when the run has
  // no MCP configuration: a library-lookup event then counts as another tool.
  virtual void tool_event(const llm::cli_agent::ToolEvent& event, bool library) = 0;
  // A started tool call ended (its start and its result, paired by id).
  virtual void tool_finished(const llm::cli_agent::ToolUse& use,
                             const llm::cli_agent::ToolResult& result) = 0;
  // The agent refused a tool call on its own (outside the folder, unchecked).
  virtual void tool_denied(const llm::cli_agent::PermissionDenial& denial) = 0;
  // Spoken text as it streams; the spoken part closed; a new message restarted it.
  virtual void voice_spoken_piece(std::string_view text) = 0;
  virtual void voice_spoken_closed() = 0;
  virtual void voice_spoken_restart() = 0;
  // The first output of the answer arrived.
  virtual void begin() = 0;
  virtual void turn_mark(TimingMark mark) = 0;
};

// A sink that ignores everything (runs outside a turn); tests override what they record.
class NullProgressSink : public ProgressSink {
public:
  void set_heard(std::size_t) override {}
  void set_meeting_off() override {}
  void tool_event(const llm::cli_agent::ToolEvent&, bool) override {}
  void tool_finished(const llm::cli_agent::ToolUse&, const llm::cli_agent::ToolResult&) override {}
  void tool_denied(const llm::cli_agent::PermissionDenial&) override {}
  void voice_spoken_piece(std::string_view) override {}
  void voice_spoken_closed() override {}
  void voice_spoken_restart() override {}
  void begin() override {}
  void turn_mark(TimingMark) override {}
};

} // namespace vorma::app::agent_window

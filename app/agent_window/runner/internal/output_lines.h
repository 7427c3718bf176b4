// One run's handling of the agent child's output, line by line: shell uses
// counted against the questions asked about them, tool starts and ends
// reported, permission questions answered from the grants or put to the user,
// and answer pieces split into the bubble's text and the voice's.
//
//   OutputLines lines(context, std::move(replies));
//   while (auto line = next()) lines.handle(*line);
//   if (lines.asked() < lines.announced()) ...
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/agent_window/answer/streamed_answer.h"
#include "app/agent_window/consent/consent_state.h"
#include "app/agent_window/turn/progress_sink.h"
#include "app/llm/cli_agent/agent.h"
#include "vorma-core/json.h"

namespace vorma::app::agent_window::internal {

struct OutputContext {
  const llm::cli_agent::CliAgent& agent;
  ConsentState& consent;
  ProgressSink& sink;
  // Fed as the answer streams; none: nothing is streamed (no deltas, no
  // spoken parts, no `begin`) and the answer text is only collected.
  StreamedAnswer* answer = nullptr;
  std::string turn_id;
  // The run has an MCP configuration (library lookups count as such).
  bool library = false;
  // Consent handling: the child asks on its output and a notifier shows the asks.
  bool consent_on = false;
  std::function<void(const std::optional<ConsentRequest>&)> show_consent;
  std::function<void(const OrderedJson&)> emit_delta;
};

class OutputLines {
public:
  // `replies`: the run's sender on the child's reply channel, when it has one.
  OutputLines(OutputContext context, std::optional<ReplySender> replies);

  void handle(std::string_view line);

  // Shell uses the child announced, and questions it asked about shell commands.
  std::uint32_t announced() const { return announced_; }
  std::uint32_t asked() const { return asked_; }
  // The raw text of the current assistant message.
  const std::string& answer_text() const { return answer_text_; }
  // The back end's last failure text (possibly empty), when it reported one.
  const std::optional<std::string>& failure_text() const { return failure_text_; }
  bool model_unavailable() const { return model_unavailable_; }
  // Drops the run's sender: the writer ends once the queued replies are written.
  void drop_replies() { replies_.reset(); }

private:
  bool replies_open() const { return replies_ && !replies_->disconnected(); }
  void tool_lines(std::string_view line);
  void denied_line(std::string_view line);
  // True when the line was a permission question (and is done with).
  bool permission_line(std::string_view line);
  void text_piece(const std::string& text);
  void stream_piece(StreamedAnswer& answer, const std::string& text, bool restarted);

  OutputContext context_;
  std::optional<ReplySender> replies_;
  std::uint32_t announced_ = 0;
  std::uint32_t asked_ = 0;
  std::string answer_text_;
  std::optional<std::string> failure_text_;
  bool model_unavailable_ = false;
  bool restart_pending_ = false;
  std::map<std::string, llm::cli_agent::ToolUse, std::less<>> started_;
};

} // namespace vorma::app::agent_window::internal

/*
 * Turns each output line of a running assistant into progress reports, permission replies and
 * answer text. A line passes the tool, refusal and permission steps before its text is read, and a
 * permission ask goes no further. Two counts run alongside: shell uses announced and shell uses
 * asked about. When the second falls behind in a run with consent, the voice is muted here, and
 * the end-of-run check withholds the answer.
 */
#include "app/agent_window/runner/internal/output_lines.h"

#include <type_traits>
#include <variant>

#include "app/agent_window/exec/child.h"
#include "vorma-core/log.h"
#include "vorma-inference/vocab/unicode_text.h"

namespace vorma::app::agent_window::internal {

namespace {

using llm::cli_agent::StreamEventKind;
using llm::cli_agent::ToolCategory;
using llm::cli_agent::ToolDone;
using llm::cli_agent::ToolEvent;
using llm::cli_agent::ToolResult;
using llm::cli_agent::ToolUse;

constexpr std::string_view kTarget = "vorma_app::agent_window::runner";

bool blank(std::string_view text) {
  return inference::vocab::unicode::trim_white_space(text).empty();
}

// Without an MCP configuration no tool can be the library's.
ToolCategory as_run_sees_it(ToolCategory category, bool library) {
  return !library && category == ToolCategory::LibraryLookup ? ToolCategory::Other : category;
}

} // namespace

OutputLines::OutputLines(OutputContext context, std::optional<ReplySender> replies)
    : context_(std::move(context)), replies_(std::move(replies)) {}

void OutputLines::handle(std::string_view line) {
  const auto& agent = context_.agent;
  // Counted before the early return below, so that a line taken as a permission ask still adds its
  // shell calls.
  announced_ += agent.count_shell_calls(line);
  tool_lines(line);
  denied_line(line);
  if (permission_line(line)) return;
  if (agent.is_result_line(line)) drop_replies();

  const auto pieces = agent.stream_events(line);
  observe_agent_line(agent, line, pieces, context_.sink);
  for (const auto& piece : pieces) {
    switch (piece.kind) {
    case StreamEventKind::Text: text_piece(piece.text); break;
    case StreamEventKind::Thinking: break;
    case StreamEventKind::Error: failure_text_ = piece.text; break;
    case StreamEventKind::ModelUnavailable: model_unavailable_ = true; break;
    // Only marks the restart; the old answer goes when the next text arrives. A message that
    // brings no text therefore leaves the earlier answer standing.
    case StreamEventKind::MessageStart: restart_pending_ = true; break;
    }
  }
}

void OutputLines::tool_lines(std::string_view line) {
  // Takes each event by value because the visitor rewrites its category before passing it on.
  for (ToolEvent event : context_.agent.tool_events(line)) {
    std::visit(
        [&](auto& tool) {
          using Kind = std::decay_t<decltype(tool)>;
          if constexpr (std::is_same_v<Kind, ToolResult>) {
            // Only a result whose start was seen is reported, as a finished use.
            const auto start = started_.find(tool.tool_use_id);
            if (start == started_.end()) return;
            // Moved out before the erase, which would destroy the use that the sink still needs.
            const ToolUse use = std::move(start->second);
            started_.erase(start);
            context_.sink.tool_finished(use, tool);
          } else {
            tool.category = as_run_sees_it(tool.category, context_.library);
            // Stored after the category is adjusted, so that the finish is reported under the same
            // category as the start.
            if constexpr (std::is_same_v<Kind, ToolUse>) started_.insert_or_assign(tool.id, tool);
            context_.sink.tool_event(event, context_.library);
          }
        },
        event);
  }
}

// Once the start is gone, a later result for that id finds no match in tool_lines and is not
// reported as finished.
void OutputLines::denied_line(std::string_view line) {
  auto denial = context_.agent.permission_denial(line);
  if (!denial) return;
  // The refused use never finishes as a use: its start leaves the table.
  if (denial->tool_use_id) {
    if (const auto start = started_.find(*denial->tool_use_id); start != started_.end())
      started_.erase(start);
    // The user's own "no" is no refusal of the agent's.
    if (context_.consent.has_decision(*denial->tool_use_id)) return;
  }
  denial->category = as_run_sees_it(denial->category, context_.library);
  context_.sink.tool_denied(*denial);
}

bool OutputLines::permission_line(std::string_view line) {
  if (!replies_open()) return false;
  auto ask = context_.agent.parse_permission_request(line);
  if (!ask) return false;
  if (!context_.consent_on) {
    // Nobody can be asked in this run: a question left unanswered would hold
    // the child for good, so it is declined at once.
    log::warn(kTarget, "agent: declined a permission ask no one can answer in this run");
    if (auto reply = context_.agent.answer_consent(ask->request_id, false)) replies_->send(*reply);
    return true;
  }
  // Counted before the automatic approval, so a shell use allowed by a grant still counts as asked
  // about. Otherwise asked_ would fall behind announced_ and a permitted command would mute the
  // answer.
  if (ask->is_shell) ++asked_;
  // If the approval can't be built or sent, the ask falls through to the queue instead of being
  // dropped.
  if (context_.consent.auto_allows_ask(*ask)) {
    if (auto reply = context_.agent.answer_consent(ask->request_id, true);
        reply && replies_->send(*reply))
      return true;
  }
  auto front = context_.consent.queue_consent_request(context_.turn_id, std::move(*ask),
                                                      context_.agent, *replies_);
  if (context_.show_consent) context_.show_consent(front);
  return true;
}

void OutputLines::text_piece(const std::string& text) {
  // Returns before the restart mark is used up, so an empty piece can't wipe the earlier answer.
  if (text.empty()) return;
  const bool restarted = std::exchange(restart_pending_, false);
  if (restarted) answer_text_.clear();
  answer_text_ += text;
  if (context_.answer) stream_piece(*context_.answer, text, restarted);
}

void OutputLines::stream_piece(StreamedAnswer& answer, const std::string& text, bool restarted) {
  auto& sink = context_.sink;
  // The voice and the streamed answer start over before the new text is fed, or it would be joined
  // to the abandoned message.
  if (restarted) {
    sink.voice_spoken_restart();
    answer.reset();
  }
  // A shell use without a question: nothing more of this turn is said.
  if (context_.consent_on && asked_ < announced_) answer.set_muted();
  const FedPiece fed = answer.feed(text);
  // Opens the voice once per answer, and white space alone does not open it.
  if (!answer.voice_opened() && (fed.spoken_opened || !blank(fed.visible) || !blank(fed.spoken))) {
    answer.set_voice_opened();
    sink.begin();
  }
  // Holds back only the spoken part; the visible text below does not depend on this check.
  if (!answer.muted()) {
    if (!fed.spoken.empty()) sink.voice_spoken_piece(fed.spoken);
    if (fed.spoken_closed) sink.voice_spoken_closed();
  }
  // A restart is sent even with no visible text, since its flag is what tells the receiver that
  // the earlier text no longer counts.
  if ((!fed.visible.empty() || restarted) && context_.emit_delta)
    context_.emit_delta(delta_payload(context_.turn_id, fed.visible, restarted));
}

} // namespace vorma::app::agent_window::internal

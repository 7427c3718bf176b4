// What a run reads off its child besides the answer: the timing marks and
// token usage of its lines, the cause of a back end that cannot run, and the
// bubble's delta payload.
#include <algorithm>
#include <variant>

#include "app/agent_window/exec/child.h"
#include "app/llm/cli_agent/sign_in.h"
#include "vorma-core/log.h"

namespace vorma::app::agent_window {

namespace {

constexpr std::string_view kProgramTarget = "vorma_app::agent_window::exec::program";

// Anything but a result counts as a use, so a new kind of tool event would count as one too.
bool is_tool_use(const llm::cli_agent::ToolEvent& event) {
  return !std::holds_alternative<llm::cli_agent::ToolResult>(event);
}

} // namespace

// Sends marks for what this single line holds and remembers nothing between calls. A mark named
// for a first event is therefore sent again on later lines that match, and the sink has to cope
// with repeats.
void observe_agent_line(const llm::cli_agent::CliAgent& agent, std::string_view line,
                        const std::vector<llm::cli_agent::StreamEvent>& pieces,
                        ProgressSink& sink) {
  using llm::cli_agent::StreamEventKind;
  if (agent.is_system_line(line)) sink.turn_mark(TimingMark::Init);
  const auto tools = agent.tool_events(line);
  if (std::any_of(tools.begin(), tools.end(), is_tool_use)) sink.turn_mark(TimingMark::FirstTool);
  // The usage is read from the line only when this log target is on; otherwise that work is
  // skipped for each line.
  if (log::enabled(log::Level::Info, kProgramTarget))
    if (const auto usage = agent.result_usage(line))
      log::info(kProgramTarget,
                "agent turn tokens ({}): input={} cache_read={} cache_write={} output={}",
                agent.label(), usage->input_tokens, usage->cache_read_input_tokens,
                usage->cache_creation_input_tokens, usage->output_tokens);
  for (const auto& piece : pieces) {
    switch (piece.kind) {
    case StreamEventKind::Text:
      // An empty text piece does not count as first text, while a thinking piece is marked without
      // looking at its content.
      if (!piece.text.empty()) sink.turn_mark(TimingMark::FirstText);
      break;
    case StreamEventKind::Thinking: sink.turn_mark(TimingMark::FirstThinking); break;
    case StreamEventKind::MessageStart: sink.turn_mark(TimingMark::FirstMessage); break;
    case StreamEventKind::Error:
    case StreamEventKind::ModelUnavailable: break;
    }
  }
}

// Turns a sign-in status into a cause the window can show. The kind strings are compared literally
// in unready_text, so both places must change together.
std::optional<BackendStatus> build_unready_cause(const llm::cli_agent::CliAgent& agent,
                                                 llm::CliSignInStatus status) {
  std::string kind;
  // There is no default branch, so a compiler that warns about unhandled enumerators can point out
  // a new status, which would otherwise leave the kind empty.
  switch (status) {
  case llm::CliSignInStatus::No: kind = "notSignedIn"; break;
  case llm::CliSignInStatus::KeyInTerminal: kind = "keyInTerminal"; break;
  case llm::CliSignInStatus::NotInstalled: kind = "notInstalled"; break;
  case llm::CliSignInStatus::Yes:
  case llm::CliSignInStatus::TimedOut:
  // A check that timed out or gave no clear answer yields no cause, the same as being signed in.
  case llm::CliSignInStatus::Unknown: return std::nullopt;
  }
  const auto labels = llm::cli_sign_in_labels(agent.command(), status);
  return BackendStatus{
      .kind = std::move(kind),
      .program = std::string(agent.label()),
      .action = labels.action.value_or(""),
      .bin = std::string(agent.command()),
      .state = status,
  };
}

// Only two kinds are tested by name; "notInstalled" and any other kind end in the sentences about
// a missing tool. The help text for the command is preferred, and the plain sentence with the
// label serves when there is none.
std::string unready_text(const llm::cli_agent::CliAgent& agent, const BackendStatus& cause) {
  const std::string label(agent.label());
  if (cause.kind == "notSignedIn") return label + " is not signed in.";
  if (cause.kind == "keyInTerminal")
    return "The API key for " + label + " is only set in your terminal.";
  // The full stop is added here, so the help text has to come without one.
  if (const auto help = llm::cli_help_texts(agent.command()))
    return std::string(help->not_installed) + ".";
  return label + "'s command-line tool is not installed.";
}

OrderedJson delta_payload(std::string_view turn_id, std::string_view text, bool restart) {
  OrderedJson payload = OrderedJson::object();
  // Both views are copied into strings, so the payload does not depend on the caller's buffers.
  payload["id"] = std::string(turn_id);
  payload["text"] = std::string(text);
  payload["restart"] = restart;
  return payload;
}

} // namespace vorma::app::agent_window

/*
 * Turns one scripted step, a JSON object whose `do` names its kind, into output lines of the
 * Claude or the Codex protocol, and writes permission requests and reads their replies.
 * `step_lines` picks the protocol's builder, which gives one line for a kind it knows and none for
 * another. Text goes through `text_line` in both protocols, so a text step and a direct call
 * produce the same shape. Codex items share a running number, so their ids depend on the order of
 * the calls.
 */
#include "lines.h"

namespace vorma::stand_in {

namespace {

// An indent of -1 keeps the object on one line, and line feeds inside strings are escaped, so one
// value is one line. The `replace` handler puts U+FFFD for invalid UTF-8, where the default would
// throw.
std::string compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A member of another type counts as absent: `"text": 5` gives the fallback.
std::string field(const Json& step, const char* name, std::string fallback = {}) {
  const auto found = step.find(name);
  if (found == step.end() || !found->is_string()) return fallback;
  return found->get<std::string>();
}

bool flag(const Json& step, const char* name) {
  const auto found = step.find(name);
  return found != step.end() && found->is_boolean() && found->get<bool>();
}

Json usage_of(const Json& step) {
  const auto found = step.find("usage");
  if (found != step.end() && found->is_object()) return *found;
  return Json{{"input_tokens", 12}, {"output_tokens", 34}};
}

Json stream_event(Json event) {
  return Json{{"type", "stream_event"}, {"event", std::move(event)}};
}

// `key` is the member that holds the text, and it differs by type: `text_delta` with `text` and
// "hi" gives `{"type":"text_delta","text":"hi"}`, while `thinking_delta` uses `thinking`.
Json delta(const char* type, const char* key, std::string text) {
  return stream_event(Json{
      {"type", "content_block_delta"}, {"index", 0}, {"delta", {{"type", type}, {key, text}}}});
}

std::vector<std::string> claude_lines(const Json& step) {
  const std::string what = field(step, "do");
  if (what == "system")
    return {compact(Json{{"type", "system"}, {"subtype", "init"}, {"session_id", "stand-in"}})};
  if (what == "message")
    return {compact(stream_event(Json{{"type", "message_start"}, {"message", Json::object()}}))};
  if (what == "text") return {text_line(Protocol::Claude, field(step, "text"))};
  if (what == "thinking")
    return {compact(delta("thinking_delta", "thinking", field(step, "text")))};
  if (what == "tool") {
    // Starts as an object so that a step without a command sends `{}` and not null.
    Json input = Json::object();
    if (step.contains("command")) input["command"] = field(step, "command");
    // The default id is the same one that `tool-result` falls back to, so a call and its result
    // match even if the script names neither.
    const Json use = {{"type", "tool_use"},
                      {"id", field(step, "id", "toolu_1")},
                      {"name", field(step, "name", "Bash")},
                      {"input", std::move(input)}};
    return {compact(Json{{"type", "assistant"}, {"message", {{"content", Json::array({use})}}}})};
  }
  if (what == "tool-result") {
    const Json result = {{"type", "tool_result"},
                         {"tool_use_id", field(step, "id", "toolu_1")},
                         {"is_error", flag(step, "error")}};
    return {compact(Json{{"type", "user"}, {"message", {{"content", Json::array({result})}}}})};
  }
  if (what == "denied") {
    Json line = {{"type", "system"}, {"subtype", "permission_denied"}};
    // Only members present in the step are sent; one that is not a string goes out as an empty
    // string.
    for (const char* key : {"tool_name", "tool_use_id", "decision_reason", "message"})
      if (step.contains(key)) line[key] = field(step, key);
    return {compact(line)};
  }
  if (what == "result") {
    const bool error = flag(step, "error");
    Json line = {{"type", "result"},
                 {"subtype", error ? "error_during_execution" : "success"},
                 {"is_error", error},
                 {"result", field(step, "text")},
                 {"usage", usage_of(step)}};
    // Copied with whatever JSON type the script gave it, and left out if the step has none.
    if (const auto status = step.find("status"); status != step.end())
      line["api_error_status"] = *status;
    return {compact(line)};
  }
  return {};
}

// Shared by `codex_lines` and `text_line` and never reset, so ids stay unique for the life of the
// process: item_0, item_1 and so on. It has no lock, so Codex lines are to be built on one thread
// at a time.
int item_counter = 0;

std::string codex_item(Json item) {
  item["id"] = "item_" + std::to_string(item_counter++);
  return compact(Json{{"type", "item.completed"}, {"item", std::move(item)}});
}

// `tool-result` and `denied` have no counterpart here and give no line, like an unknown kind.
std::vector<std::string> codex_lines(const Json& step) {
  const std::string what = field(step, "do");
  if (what == "system")
    return {compact(Json{{"type", "thread.started"}, {"thread_id", "stand-in"}})};
  if (what == "message") return {compact(Json{{"type", "turn.started"}})};
  if (what == "text") return {text_line(Protocol::Codex, field(step, "text"))};
  if (what == "thinking")
    return {codex_item(Json{{"type", "reasoning"}, {"text", field(step, "text")}})};
  if (what == "tool") {
    const std::string name = field(step, "name", "Bash");
    if (name == "Bash")
      return {codex_item(Json{{"type", "command_execution"},
                              {"command", field(step, "command")},
                              {"status", "completed"}})};
    if (name == "Edit" || name == "Write")
      return {
          // The change is fixed: path and kind stay the same whatever the step says.
          codex_item(Json{{"type", "file_change"},
                          {"changes", Json::array({{{"path", "notes.md"}, {"kind", "update"}}})},
                          {"status", "completed"}})};
    if (name == "WebSearch") return {codex_item(Json{{"type", "web_search"}, {"query", "q"}})};
    // "mcp__server__tool", else a tool of no server.
    std::string server = "other", tool = name;
    // The search starts at 5, past "mcp__". For "mcp__docs__find_page" it finds 9, so the server
    // is the 4 characters "docs" and the tool starts at 11, "find_page". Without a second "__" the
    // server stays "other" and the tool keeps its whole name.
    if (name.starts_with("mcp__")) {
      const auto split = name.find("__", 5);
      if (split != std::string::npos) {
        server = name.substr(5, split - 5);
        tool = name.substr(split + 2);
      }
    }
    return {codex_item(Json{
        {"type", "mcp_tool_call"}, {"server", server}, {"tool", tool}, {"status", "completed"}})};
  }
  if (what == "result") {
    // A failed turn carries the step's text but no usage; a completed one carries usage and drops
    // the text.
    if (flag(step, "error"))
      return {
          compact(Json{{"type", "turn.failed"}, {"error", {{"message", field(step, "text")}}}})};
    return {compact(Json{{"type", "turn.completed"}, {"usage", usage_of(step)}})};
  }
  return {};
}

} // namespace

std::vector<std::string> step_lines(Protocol protocol, const Json& step) {
  return protocol == Protocol::Claude ? claude_lines(step) : codex_lines(step);
}

// Codex gets a complete message item, which uses up an id, while Claude gets a delta. Text passed
// in three pieces is therefore three separate messages in Codex.
std::string text_line(Protocol protocol, std::string_view text) {
  if (protocol == Protocol::Codex)
    return codex_item(Json{{"type", "agent_message"}, {"text", std::string(text)}});
  return compact(delta("text_delta", "text", std::string(text)));
}

// The tool's name is read from `tool` here, not from `name` as in a tool step. `input` is sent
// even when empty; the id and the blocked path only if the step has them.
std::string permission_ask_line(const Json& step, std::string_view request_id) {
  Json request = {{"subtype", "can_use_tool"}, {"tool_name", field(step, "tool", "Bash")}};
  Json input = Json::object();
  if (step.contains("command")) input["command"] = field(step, "command");
  request["input"] = std::move(input);
  if (step.contains("tool_use_id")) request["tool_use_id"] = field(step, "tool_use_id");
  if (step.contains("blocked_path")) request["blocked_path"] = field(step, "blocked_path");
  return compact(Json{{"type", "control_request"},
                      {"request_id", std::string(request_id)},
                      {"request", std::move(request)}});
}

// No value means that the line does not answer this request, so it decides nothing. Once type and
// id match, anything other than an explicit "allow" is a denial, including a reply without a
// decision.
std::optional<std::string> reply_decision(std::string_view line, std::string_view request_id) {
  // With exceptions off, bad JSON gives a discarded value, which is not an object and so ends in
  // the return below.
  const Json reply = Json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (!reply.is_object() || reply.value("type", "") != "control_response") return std::nullopt;
  const auto response = reply.find("response");
  if (response == reply.end() || !response->is_object() ||
      response->value("request_id", "") != request_id)
    return std::nullopt;
  // The decision sits one level further down under the same name:
  // `{"response":{"request_id":"r1","response":{"behavior":"allow"}}}` gives "allowed" for r1.
  const auto decision = response->find("response");
  if (decision == response->end() || !decision->is_object()) return "denied";
  return decision->value("behavior", "") == "allow" ? "allowed" : "denied";
}

} // namespace vorma::stand_in

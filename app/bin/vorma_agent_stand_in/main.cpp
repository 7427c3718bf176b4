// vorma_agent_stand_in: a test double for the command-line agents the
// assistant runs. Installed under the name `claude` or `codex` (a link), it
// speaks that agent's output protocol as a scenario file says, answers the
// version and sign-in probes, and writes down how it was started.
//
// The scenario: VORMA_STAND_IN_SCENARIO, else "<its own path>.scenario.jsonl";
// one JSON object per line, {"do": step, …}; blank lines and "#" lines are
// skipped. Steps (fields in brackets are optional):
//   system | message                     the start-up line; a new assistant message
//   text {text} | thinking {text}        an answer piece ("${decision}" is the last
//                                        ask's "allowed", "denied" or "unanswered")
//   tool {id, name, [command]}           a tool use ("Bash", "Read", "mcp__s__t" …)
//   tool-result {id, [error]}            its result
//   ask {[id], [tool], [command], [tool_use_id], [blocked_path]}
//                                        a permission question; waits for the reply
//                                        line on standard input (Claude Code only)
//   denied {[tool_name], [tool_use_id], [decision_reason], [message]}
//   result {[text], [error], [status], [usage]}   the final line (a failure with error)
//   mcp {tool, [arguments], [server], [say]}      starts that server of its MCP
//                                        configuration, calls the tool once and
//                                        answers the result's text (unless say false)
//   stderr {text} | raw {line} | sleep {ms} | exit {code}
//   hang                                 stops writing and never ends
//   linger                               closes its output streams, never ends
//   features {[lines], [code], [ms]}     what `codex features list` prints (one
//                                        line each), after waiting ms, and the
//                                        code it exits with; skipped by a run.
//                                        Without one the listing is refused.
// Without an "exit" it ends with 0 once the steps are done; reading its prompt
// as a stream ("--input-format stream-json"), it first reads standard input to
// its end, as the real program does.
//
// The records: VORMA_STAND_IN_RECORDS, else "<its own path>.records"; every start
// gets a folder "run-N" with args.json, cwd.txt, env.json, pid.txt, stdin.txt,
// system-prompt.txt, mcp-config.json, decisions.jsonl, mcp.jsonl, mcp-stderr.txt
// and, when it ended by itself, finished.txt with its exit code.
//
// VORMA_STAND_IN_SIGN_IN=no makes the sign-in probe answer "not signed in".
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "line_reader.h"
#include "lines.h"
#include "mcp_client.h"
#include "records.h"

namespace {

using vorma::Json;
using namespace vorma::stand_in;

std::string compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> value_after(const std::vector<std::string>& args,
                                       std::string_view flag) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == flag) return args[i + 1];
  return std::nullopt;
}

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The version and sign-in probes; none for a run.
std::optional<int> answer_probe(Protocol protocol, const std::vector<std::string>& args) {
  const bool signed_out = env("VORMA_STAND_IN_SIGN_IN") == "no";
  if (args.size() == 1 && args[0] == "--version") {
    write_all(1, protocol == Protocol::Claude ? "2.1.0 (Claude Code)\n" : "codex-cli 0.50.0\n");
    return 0;
  }
  if (protocol == Protocol::Claude && args.size() >= 2 && args[0] == "auth" &&
      args[1] == "status") {
    write_all(1, signed_out ? R"({"loggedIn":false,"apiProvider":"firstParty"})"
                              "\n"
                            : R"({"loggedIn":true,"apiProvider":"firstParty"})"
                              "\n");
    return signed_out ? 1 : 0;
  }
  if (protocol == Protocol::Codex && args.size() >= 2 && args[0] == "login" &&
      args[1] == "status") {
    if (signed_out) {
      write_all(2, "Not logged in\n");
      return 1;
    }
    write_all(2, "Logged in using ChatGPT\n");
    return 0;
  }
  if (protocol == Protocol::Claude && !args.empty() && args[0] == "mcp") {
    write_all(1, "No MCP servers configured.\n");
    return 0;
  }
  return std::nullopt;
}

class Run {
public:
  Run(Protocol protocol, std::vector<std::string> args, Records records)
      : protocol_(protocol), args_(std::move(args)), records_(std::move(records)) {}

  void record_start() {
    records_.write("pid.txt", std::to_string(::getpid()));
    records_.write("args.json", compact(Json(args_)));
    std::error_code error;
    records_.write("cwd.txt", std::filesystem::current_path(error).string());
    Json variables = Json::object();
    std::vector<std::string> names = {"PATH", "MAX_THINKING_TOKENS", "HOME", "VORMA_DB_PATH"};
    if (const auto more = env("VORMA_STAND_IN_ENV")) {
      std::stringstream list(*more);
      for (std::string name; std::getline(list, name, ',');)
        if (!name.empty()) names.push_back(name);
    }
    for (const auto& name : names)
      if (const auto value = env(name.c_str())) variables[name] = *value;
    records_.write("env.json", compact(variables));
    if (const auto path = value_after(args_, "--system-prompt-file"))
      records_.write("system-prompt.txt", read_file(*path).value_or("(unreadable)"));
    if (const auto path = value_after(args_, "--mcp-config"))
      records_.write("mcp-config.json", read_file(*path).value_or("(unreadable)"));
  }

  // The prompt: one stream-json line, or everything until the input ends.
  void read_prompt() {
    if (streamed_input()) {
      if (auto line = input_.next()) records_.append("stdin.txt", *line);
      return;
    }
    drain_input();
  }

  // Written last, so that its presence says the run ended by itself.
  void record_end(int code) { records_.write("finished.txt", std::to_string(code)); }

  int play(const std::vector<Json>& steps) {
    for (const Json& step : steps) {
      const std::string what = step.value("do", "");
      if (what == "ask") {
        ask(step);
      } else if (what == "text") {
        out(text_line(protocol_, replace_all(step.value("text", ""), "${decision}", decision_)));
      } else if (what == "mcp") {
        mcp(step);
      } else if (what == "stderr") {
        write_all(2, step.value("text", ""));
      } else if (what == "raw") {
        out(step.value("line", ""));
      } else if (what == "sleep") {
        ::poll(nullptr, 0, step.value("ms", 0));
      } else if (what == "exit") {
        return step.value("code", 0);
      } else if (what == "hang") {
        for (;;)
          ::pause();
      } else if (what == "features") {
        continue;
      } else if (what == "linger") {
        ::close(STDOUT_FILENO);
        ::close(STDERR_FILENO);
        for (;;)
          ::pause();
      } else {
        for (const auto& line : step_lines(protocol_, step))
          out(line);
      }
    }
    if (streamed_input()) drain_input();
    return 0;
  }

private:
  bool streamed_input() const {
    return protocol_ == Protocol::Claude && value_after(args_, "--input-format") == "stream-json";
  }

  void drain_input() {
    while (auto line = input_.next())
      records_.append("stdin.txt", *line);
  }

  void out(const std::string& line) {
    if (!write_all(STDOUT_FILENO, line + "\n")) std::_Exit(3);
  }

  // Claude Code's permission question and the wait for its answer.
  void ask(const Json& step) {
    if (protocol_ != Protocol::Claude) return;
    const std::string id = step.value("id", "req-" + std::to_string(++asks_));
    out(permission_ask_line(step, id));
    decision_ = "unanswered";
    while (auto line = input_.next()) {
      records_.append("stdin.txt", *line);
      if (auto decision = reply_decision(*line, id)) {
        decision_ = *decision;
        break;
      }
    }
    records_.append("decisions.jsonl", compact(Json{{"id", id}, {"decision", decision_}}) + "\n");
  }

  void mcp(const Json& step) {
    const std::string name = step.value("server", "vorma-library");
    const std::string tool = step.value("tool", "");
    const Json arguments = step.contains("arguments") ? step["arguments"] : Json::object();
    std::string error;
    Json record = {{"server", name}, {"tool", tool}};
    std::string text;
    if (auto server = find_mcp_server(protocol_, args_, name, error)) {
      const auto stderr_path = records_folder_file("mcp-stderr.txt");
      McpCall call = call_mcp_tool(*server, tool, arguments, stderr_path);
      record["command"] = server->command;
      record["args"] = server->args;
      record["answered"] = call.answered;
      record["isError"] = call.is_error;
      record["text"] = call.text;
      record["response"] = call.response;
      text = call.text;
    } else {
      record["error"] = error;
      text = "[" + error + "]";
    }
    records_.append("mcp.jsonl", compact(record) + "\n");
    if (step.value("say", true)) out(text_line(protocol_, text));
  }

  // The server's standard error goes beside the records, else nowhere.
  std::filesystem::path records_folder_file(std::string_view name) const {
    if (const auto& folder = records_.folder()) return *folder / name;
    return "/dev/null";
  }

  Protocol protocol_;
  std::vector<std::string> args_;
  Records records_;
  LineReader input_{STDIN_FILENO};
  std::string decision_ = "unanswered";
  int asks_ = 0;
};

std::optional<std::vector<Json>> read_scenario(const std::string& path, std::string& error) {
  const auto text = read_file(path);
  if (!text) {
    error = "no scenario at " + path;
    return std::nullopt;
  }
  std::vector<Json> steps;
  std::stringstream lines(*text);
  int number = 0;
  for (std::string line; std::getline(lines, line);) {
    ++number;
    if (line.find_first_not_of(" \t\r") == std::string::npos || line.starts_with("#")) continue;
    Json step = Json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (!step.is_object()) {
      error = path + ":" + std::to_string(number) + ": not a JSON object";
      return std::nullopt;
    }
    steps.push_back(std::move(step));
  }
  return steps;
}

bool is_feature_listing(Protocol protocol, const std::vector<std::string>& args) {
  return protocol == Protocol::Codex && args.size() == 2 && args[0] == "features" &&
         args[1] == "list";
}

// `codex features list` as the scenario's first "features" step has it.
int list_features(const std::vector<Json>& steps) {
  for (const Json& step : steps) {
    if (step.value("do", "") != "features") continue;
    ::poll(nullptr, 0, step.value("ms", 0));
    std::string listing;
    if (const auto lines = step.find("lines"); lines != step.end() && lines->is_array())
      for (const Json& line : *lines)
        listing += (line.is_string() ? line.get<std::string>() : compact(line)) + "\n";
    write_all(STDOUT_FILENO, listing);
    return step.value("code", 0);
  }
  write_all(STDERR_FILENO, "error: unrecognized subcommand 'features'\n");
  return 2;
}

} // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  const std::string self = argc > 0 ? argv[0] : "claude";
  const std::string name = std::filesystem::path(self).filename().string();
  const Protocol protocol = name == "codex" ? Protocol::Codex : Protocol::Claude;
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (const auto probe = answer_probe(protocol, args)) return *probe;

  const bool has_folder = self.find('/') != std::string::npos;
  const auto scenario = env("VORMA_STAND_IN_SCENARIO")
                            .value_or(has_folder ? self + ".scenario.jsonl" : "scenario.jsonl");
  std::optional<std::filesystem::path> records_folder;
  if (const auto folder = env("VORMA_STAND_IN_RECORDS"))
    records_folder = *folder;
  else if (has_folder)
    records_folder = self + ".records";

  Run run(protocol, args, Records::open(records_folder));
  run.record_start();
  std::string error;
  const auto steps = read_scenario(scenario, error);
  if (!steps) {
    write_all(2, "vorma_agent_stand_in: " + error + "\n");
    return 2;
  }
  if (is_feature_listing(protocol, args)) {
    const int code = list_features(*steps);
    run.record_end(code);
    return code;
  }
  run.read_prompt();
  const int code = run.play(*steps);
  run.record_end(code);
  return code;
}

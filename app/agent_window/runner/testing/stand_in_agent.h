// The stand-in agent program (app/bin/vorma_agent_stand_in) installed as
// `claude` and `codex` in a temporary folder that a tool finder searches:
// a test writes the scenario each program plays and reads what every start
// of it recorded (arguments, working folder, environment, system prompt,
// standard input, permission answers, MCP calls).
//
//   StandInAgent agent;
//   agent.scenario("claude", {step::message(), step::text("<spoken>Hi.</spoken>Hello."),
//                             step::result("Hello.")});
//   environment.tools = agent.finder();
//   ... run ...
//   EXPECT_EQ(agent.last_run("claude").cwd(), workspace);
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/agent_window/runner/runner.h"
#include "app/llm/cli_agent/testing/stand_in_tools.h"
#include "app/llm/codex_cli/agent.h"
#include "vorma-core/json.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::agent_window::testing {

// A program of the build's "bin" folder, beside the folder of the running test
// binary (build/app/vorma_app_tests → build/bin/<name>); the environment
// variable `override` names another.
inline std::filesystem::path built_program(std::string_view name, const char* override) {
  if (const char* path = std::getenv(override); path != nullptr && *path != '\0') return path;
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin" / name;
}

// The console MCP program (VORMA_MCP_BIN names another).
inline std::filesystem::path console_program() {
  return built_program("vorma_mcp", "VORMA_MCP_BIN");
}

// The scenario steps the stand-in plays (see its main.cpp for every field).
namespace step {
inline Json system() { return {{"do", "system"}}; }
inline Json message() { return {{"do", "message"}}; }
// "${decision}" in `text` becomes the last ask's answer: "allowed", "denied", "unanswered".
inline Json text(std::string text) { return {{"do", "text"}, {"text", std::move(text)}}; }
inline Json thinking(std::string text) { return {{"do", "thinking"}, {"text", std::move(text)}}; }
inline Json tool(std::string id, std::string name, std::optional<std::string> command = {}) {
  Json step = {{"do", "tool"}, {"id", std::move(id)}, {"name", std::move(name)}};
  if (command) step["command"] = *command;
  return step;
}
inline Json bash(std::string id, std::string command) {
  return tool(std::move(id), "Bash", std::move(command));
}
inline Json tool_result(std::string id, bool error = false) {
  return {{"do", "tool-result"}, {"id", std::move(id)}, {"error", error}};
}
// A shell command's permission question; waits for the answer on standard input.
inline Json ask(std::string id, std::string command) {
  return {{"do", "ask"}, {"id", std::move(id)}, {"tool", "Bash"}, {"command", std::move(command)}};
}
// A tool's permission question ("mcp__server__tool", "Write" …).
inline Json ask_tool(std::string id, std::string tool_name) {
  return {{"do", "ask"}, {"id", std::move(id)}, {"tool", std::move(tool_name)}};
}
inline Json denied(std::string tool_name, std::string message) {
  return {{"do", "denied"}, {"tool_name", std::move(tool_name)}, {"message", std::move(message)}};
}
inline Json result(std::string text = "") { return {{"do", "result"}, {"text", std::move(text)}}; }
// A result line that reports a failure with `text`.
inline Json failure(std::string text) {
  return {{"do", "result"}, {"error", true}, {"text", std::move(text)}};
}
inline Json model_unavailable() {
  return {{"do", "result"}, {"error", true}, {"status", 404}, {"text", "model not found"}};
}
// Calls one tool of the MCP server "vorma-library" of its configuration and
// answers the result's text.
inline Json mcp(std::string tool, Json arguments = Json::object()) {
  return {{"do", "mcp"}, {"tool", std::move(tool)}, {"arguments", std::move(arguments)}};
}
inline Json standard_error(std::string text) {
  return {{"do", "stderr"}, {"text", std::move(text)}};
}
inline Json raw(std::string line) { return {{"do", "raw"}, {"line", std::move(line)}}; }
inline Json exit_with(int code) { return {{"do", "exit"}, {"code", code}}; }
// Stops writing and never ends.
inline Json hang() { return {{"do", "hang"}}; }
// What `codex features list` prints, the code it exits with, and how long it
// waits first; the runs of the scenario skip it.
inline Json features(std::vector<std::string> lines, int code = 0, int delay_ms = 0) {
  return {{"do", "features"}, {"lines", std::move(lines)}, {"code", code}, {"ms", delay_ms}};
}
// Every feature a run without tools switches off, one line each with a stage
// and a state after it, as Codex lists them; `leave_out` is not listed.
inline std::vector<std::string> feature_lines(std::string_view leave_out = {}) {
  std::vector<std::string> lines;
  for (const std::string_view name : llm::codex_cli::kDisabledFeatures)
    if (name != leave_out) lines.push_back(std::string(name) + "  stable  true");
  return lines;
}
// Closes its output streams and never ends.
inline Json linger() { return {{"do", "linger"}}; }
} // namespace step

// What one start of the stand-in recorded.
class StandInRun {
public:
  explicit StandInRun(std::filesystem::path folder) : folder_(std::move(folder)) {}

  const std::filesystem::path& folder() const { return folder_; }
  std::vector<std::string> args() const {
    return json("args.json").get<std::vector<std::string>>();
  }
  std::string cwd() const { return text("cwd.txt"); }
  // A variable of its environment (PATH, MAX_THINKING_TOKENS, HOME, VORMA_DB_PATH
  // and those VORMA_STAND_IN_ENV names); none when unset.
  std::optional<std::string> env(const std::string& name) const {
    const Json variables = json("env.json");
    if (!variables.contains(name)) return std::nullopt;
    return variables[name].get<std::string>();
  }
  // The content of the file after "--system-prompt-file" when it started.
  std::optional<std::string> system_prompt() const { return optional_text("system-prompt.txt"); }
  std::optional<std::string> mcp_config() const { return optional_text("mcp-config.json"); }
  // Everything it read on standard input.
  std::string stdin_text() const { return optional_text("stdin.txt").value_or(""); }
  // {"id", "decision"} per permission question, in order.
  std::vector<Json> decisions() const { return json_lines("decisions.jsonl"); }
  // {"server","tool","command","args","answered","isError","text","response"} per MCP call.
  std::vector<Json> mcp_calls() const { return json_lines("mcp.jsonl"); }
  int pid() const { return std::stoi(text("pid.txt")); }
  // Its exit code when it ended by itself; none when it was ended (or still runs).
  std::optional<int> finished() const {
    const auto code = optional_text("finished.txt");
    if (!code) return std::nullopt;
    return std::stoi(*code);
  }

private:
  std::optional<std::string> optional_text(std::string_view name) const {
    if (!std::filesystem::exists(folder_ / name)) return std::nullopt;
    return vorma::testing::read_file(folder_ / name);
  }
  std::string text(std::string_view name) const { return optional_text(name).value_or(""); }
  Json json(std::string_view name) const {
    return Json::parse(text(name), nullptr, /*allow_exceptions=*/false);
  }
  std::vector<Json> json_lines(std::string_view name) const {
    std::vector<Json> out;
    std::string all = text(name);
    for (std::size_t start = 0; start < all.size();) {
      auto end = all.find('\n', start);
      if (end == std::string::npos) end = all.size();
      if (end > start) out.push_back(Json::parse(all.substr(start, end - start)));
      start = end + 1;
    }
    return out;
  }

  std::filesystem::path folder_;
};

class StandInAgent {
public:
  // Both programs installed, each with an empty scenario.
  StandInAgent() {
    for (const char* program : {"claude", "codex"}) {
      install(program);
      scenario(program, {});
    }
  }

  // VORMA_AGENT_STAND_IN names another build of it.
  static std::filesystem::path program_path() {
    return built_program("vorma_agent_stand_in", "VORMA_AGENT_STAND_IN");
  }

  std::filesystem::path bin() const { return tools_.bin(); }
  std::shared_ptr<CliToolFinder> finder() { return tools_.shared_finder(); }

  // A run environment that finds the stand-in, signed in, with a fixed
  // search path and its scratch folders under `temp_base`.
  RunEnvironment environment(const std::filesystem::path& temp_base) {
    RunEnvironment environment;
    environment.tools = finder();
    environment.path_value = [] { return std::optional<std::string>("/usr/bin:/bin"); };
    environment.sign_in = [](std::string_view) { return llm::CliSignInStatus::Yes; };
    environment.temp_base = temp_base;
    return environment;
  }

  void install(const std::string& program) {
    std::error_code ignored;
    std::filesystem::remove(bin() / program, ignored);
    std::filesystem::create_symlink(program_path(), bin() / program);
  }
  // The finder no longer finds `program`.
  void uninstall(const std::string& program) { std::filesystem::remove(bin() / program); }

  // What `program` plays at its next starts.
  void scenario(const std::string& program, const std::vector<Json>& steps) {
    std::string text;
    for (const Json& one : steps)
      text += one.dump() + "\n";
    vorma::testing::write_file(bin() / (program + ".scenario.jsonl"), text);
  }

  // Every start of `program` so far, oldest first.
  std::vector<StandInRun> runs(const std::string& program) const {
    std::vector<StandInRun> out;
    for (int n = 1;; ++n) {
      auto folder = bin() / (program + ".records") / ("run-" + std::to_string(n));
      if (!std::filesystem::exists(folder)) break;
      out.emplace_back(std::move(folder));
    }
    return out;
  }
  // The starts of `program` that listed its features (`codex features list`).
  std::size_t feature_listings(const std::string& program) const {
    std::size_t count = 0;
    for (const StandInRun& run : runs(program))
      count += run.args() == std::vector<std::string>{"features", "list"};
    return count;
  }
  StandInRun last_run(const std::string& program) const {
    auto all = runs(program);
    if (all.empty()) return StandInRun(bin() / (program + ".records") / "none");
    return all.back();
  }

private:
  llm::testing::StandInTools tools_;
};

} // namespace vorma::app::agent_window::testing

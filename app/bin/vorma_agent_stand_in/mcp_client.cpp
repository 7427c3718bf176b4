/*
 * Looks up how to start an MCP server in the agent's own arguments, then runs one tool call
 * against it as a child process. The command and arguments found by the first step go into fork
 * and execv in the second, with one pipe for each direction. Each message is one JSON line, and
 * the exchange goes strictly in turn: initialize, its answer, the notice, then tools/call. Closing
 * the pipes tells the server to end, and the process is collected after that.
 */
#include "mcp_client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "line_reader.h"

namespace vorma::stand_in {

namespace {

// Without indentation the dump stays on one line, which the line-by-line exchange relies on; bytes
// that are not UTF-8 are replaced instead of raising an exception.
std::string compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<std::string> value_after(const std::vector<std::string>& args,
                                       std::string_view flag) {
  // Stopping one short of the end means a flag in last place, with no value after it, counts as
  // absent.
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == flag) return args[i + 1];
  return std::nullopt;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    // A server that has gone shows up here as a failed write, since main ignores SIGPIPE.
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// The answer with `id`, skipping notices and other lines; null at the end.
Json answer_to(LineReader& output, int id) {
  while (auto line = output.next()) {
    // A line that is not JSON becomes a discarded value instead of an exception, and the object
    // test below then skips it.
    const Json message = Json::parse(*line, nullptr, /*allow_exceptions=*/false);
    if (message.is_object() && message.contains("id") && message["id"] == id) return message;
  }
  return nullptr;
}

// Waits for the server to end after its input closed; a server that stays is killed.
void reap(pid_t pid) {
  // 250 checks of 20 ms give the server about five seconds to leave; the blocking waitpid after
  // SIGKILL then leaves no zombie.
  for (int waited_ms = 0; waited_ms < 5000; waited_ms += 20) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    ::poll(nullptr, 0, 20);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

} // namespace

std::optional<McpServer> find_mcp_server(Protocol protocol, const std::vector<std::string>& args,
                                         const std::string& name, std::string& error) {
  McpServer server;
  if (protocol == Protocol::Codex) {
    const std::string prefix = "mcp_servers." + name + ".";
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
      if (args[i] != "-c" || !args[i + 1].starts_with(prefix)) continue;
      // For the name lib, mcp_servers.lib.args=["a"] leaves args=["a"] here. The part after the
      // equals sign is parsed as JSON, so a command without quotes is ignored.
      const std::string setting = args[i + 1].substr(prefix.size());
      const auto equals = setting.find('=');
      if (equals == std::string::npos) continue;
      const Json value =
          Json::parse(setting.substr(equals + 1), nullptr, /*allow_exceptions=*/false);
      if (setting.starts_with("command=") && value.is_string())
        server.command = value.get<std::string>();
      if (setting.starts_with("args=") && value.is_array())
        for (const auto& arg : value)
          if (arg.is_string()) server.args.push_back(arg.get<std::string>());
    }
    if (server.command.empty()) {
      error = "no " + name + " server on the command line";
      return std::nullopt;
    }
    return server;
  }
  const auto path = value_after(args, "--mcp-config");
  if (!path) {
    error = "no --mcp-config";
    return std::nullopt;
  }
  // An unreadable file leaves the text empty, which does not parse, so it ends in the same error
  // as a missing entry.
  std::ifstream file(*path);
  std::stringstream text;
  text << file.rdbuf();
  const Json config = Json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
  const Json* entry = nullptr;
  if (config.is_object() && config.contains("mcpServers") && config["mcpServers"].is_object() &&
      config["mcpServers"].contains(name))
    entry = &config["mcpServers"][name];
  if (entry == nullptr || !entry->is_object() || !entry->contains("command") ||
      !(*entry)["command"].is_string()) {
    error = "no " + name + " server in " + *path;
    return std::nullopt;
  }
  server.command = (*entry)["command"].get<std::string>();
  if (entry->contains("args") && (*entry)["args"].is_array())
    for (const auto& arg : (*entry)["args"])
      if (arg.is_string()) server.args.push_back(arg.get<std::string>());
  return server;
}

McpCall call_mcp_tool(const McpServer& server, const std::string& tool, const Json& arguments,
                      const std::filesystem::path& stderr_path) {
  McpCall call;
  int to_server[2], from_server[2];
  // Close-on-exec keeps the parent's pipe ends out of the server; a leaked write end of its own
  // input would hide the end of that input. The copies dup2 makes lack the flag and survive execv.
  if (::pipe2(to_server, O_CLOEXEC) != 0 || ::pipe2(from_server, O_CLOEXEC) != 0) {
    call.text = "no pipes for the MCP server";
    return call;
  }
  const int error_fd = ::open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(to_server[0], STDIN_FILENO);
    ::dup2(from_server[1], STDOUT_FILENO);
    if (error_fd >= 0) ::dup2(error_fd, STDERR_FILENO);
    // execv needs a list that ends in a null pointer, and it does not search PATH. If it fails,
    // the child exits with 127 and the parent just sees its output end.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(server.command.c_str()));
    for (const auto& arg : server.args)
      argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(server.command.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(to_server[0]);
  ::close(from_server[1]);
  if (error_fd >= 0) ::close(error_fd);
  if (pid < 0) {
    ::close(to_server[1]);
    ::close(from_server[0]);
    call.text = "the MCP server did not start";
    return call;
  }

  LineReader output(from_server[0]);
  const Json initialize = {
      {"jsonrpc", "2.0"},
      {"id", 1},
      {"method", "initialize"},
      {"params",
       {{"protocolVersion", "2025-06-18"},
        {"capabilities", Json::object()},
        {"clientInfo", {{"name", "vorma-agent-stand-in"}, {"version", "1.0.0"}}}}}};
  const Json initialized = {{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}};
  const Json tools_call = {{"jsonrpc", "2.0"},
                           {"id", 2},
                           {"method", "tools/call"},
                           {"params", {{"name", tool}, {"arguments", arguments}}}};
  // The chain stops at the first failed write or missing answer, leaving the response null for the
  // check below.
  if (write_all(to_server[1], compact(initialize) + "\n") && !answer_to(output, 1).is_null() &&
      write_all(to_server[1], compact(initialized) + "\n") &&
      write_all(to_server[1], compact(tools_call) + "\n"))
    call.response = answer_to(output, 2);
  ::close(to_server[1]);
  ::close(from_server[0]);
  reap(pid);

  if (!call.response.is_object()) {
    call.text = "the MCP server gave no answer";
    return call;
  }
  call.answered = true;
  if (const auto error = call.response.find("error"); error != call.response.end()) {
    call.is_error = true;
    call.text = error->is_object() ? error->value("message", "") : compact(*error);
    return call;
  }
  // The response is not const, so a missing result is inserted as null here and fails the object
  // test.
  const Json& result = call.response["result"];
  if (!result.is_object()) return call;
  call.is_error = result.value("isError", false);
  if (const auto content = result.find("content"); content != result.end() && content->is_array())
    for (const auto& part : *content) {
      if (!part.is_object() || !part.contains("text") || !part["text"].is_string()) continue;
      if (!call.text.empty()) call.text += "\n";
      call.text += part["text"].get<std::string>();
    }
  return call;
}

} // namespace vorma::stand_in

// The stand-in's one MCP tool call: the server its MCP configuration names is
// started over standard input and output, greeted (initialize, then the
// initialized notice) and asked one tools/call; its answer's text is what the
// stand-in puts into its reply.
//
//   auto server = find_mcp_server(protocol, args, "vorma-library");
//   McpCall call = call_mcp_tool(*server, "get-meeting", {{"meeting_id", id}}, stderr_path);
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "lines.h"
#include "vorma-core/json.h"

namespace vorma::stand_in {

struct McpServer {
  std::string command;
  std::vector<std::string> args;
};

// The server `name` of the run's MCP configuration: Claude Code's file after
// "--mcp-config", Codex's "-c mcp_servers.<name>.command=…" and "….args=…".
// `error` says why there is none.
std::optional<McpServer> find_mcp_server(Protocol protocol, const std::vector<std::string>& args,
                                         const std::string& name, std::string& error);

struct McpCall {
  bool answered = false; // the server answered the tools/call
  bool is_error = false; // the answer was an error result or a JSON-RPC error
  std::string text;      // the answer's text parts joined by line feeds, or why there is none
  Json response;         // the whole tools/call answer, null when none came
};

// Starts the server (its standard error into `stderr_path`), calls `tool`
// with `arguments`, closes its input and waits for it to end.
McpCall call_mcp_tool(const McpServer& server, const std::string& tool, const Json& arguments,
                      const std::filesystem::path& stderr_path);

} // namespace vorma::stand_in

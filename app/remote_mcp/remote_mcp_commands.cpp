/*
 * Turns the settings commands into calls on the remote service held by the application state, and
 * finds the console program beside the running executable. The remote commands first fetch the
 * service through one helper, whose failure becomes the command's own result. Code and unlink
 * requests answer null; their outcome is read from the status.
 */
#include "app/remote_mcp/remote_mcp_commands.h"

#include <string>
#include <system_error>

#include "app/frame/state.h"
#include "app/remote_mcp/remote_mcp.h"
#include "vorma-core/log.h"
#include "vorma-core/utf8.h"

namespace vorma::app::remote_mcp {

namespace {

constexpr const char* kTarget = "vorma_app::remote_mcp";

Result<std::shared_ptr<RemoteMcp>> remote_service(const CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto state, call.state());
  if (!state->remote) return fail("Remote access is not available");
  return state->remote;
}

} // namespace

std::optional<std::filesystem::path>
console_program_beside(const std::filesystem::path& executable) {
  // A bare name such as `vorma` has no folder; joining anyway would look in the current directory.
  if (!executable.has_parent_path()) return std::nullopt;
  const std::filesystem::path candidate = executable.parent_path() / kConsoleProgram;
  std::error_code ec;
  const auto status = std::filesystem::status(candidate, ec);
  // A missing file is an ordinary case and ends here without the warning below.
  if (ec || !std::filesystem::exists(status)) return std::nullopt;
  if (std::filesystem::is_regular_file(status)) {
    const auto size = std::filesystem::file_size(candidate, ec);
    if (!ec && size > 0) return candidate;
  }
  log::warn(kTarget, "mcp: ignoring an empty or non-file {} beside the app", candidate.string());
  return std::nullopt;
}

std::optional<std::filesystem::path> console_program_path() {
  std::error_code ec;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return console_program_beside(executable);
}

CommandResult remote_mcp_status_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto remote, remote_service(call));
  return remote_status_json(remote->status());
}

CommandResult remote_mcp_request_code_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto remote, remote_service(call));
  remote->request_code();
  return OrderedJson(nullptr);
}

CommandResult remote_mcp_revoke_command(CommandContext& call) {
  // The argument is read first, so a bad id is reported even when there is no service.
  VORMA_ASSIGN_OR_RETURN(auto id, call.arg<std::string>("id"));
  VORMA_ASSIGN_OR_RETURN(auto remote, remote_service(call));
  remote->revoke(std::move(id));
  return OrderedJson(nullptr);
}

CommandResult mcp_server_path_command(CommandContext&) {
  const auto path = console_program_path();
  if (!path) return OrderedJson(std::string(kConsoleProgram));
  // A Linux path may hold bytes that are not UTF-8, which a JSON string cannot carry.
  return OrderedJson(to_valid_utf8(path->string()));
}

} // namespace vorma::app::remote_mcp

#include "app/engine/import/mcp_import.h"

#include <future>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include <fmt/core.h>

#include "app/engine/import/decoder.h"
#include "app/engine/import/runner.h"
#include "app/engine/import/session.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "vorma-core/log.h"

namespace vorma::app::engine {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTarget = "vorma_app::engine::import";

using McpReply = std::expected<std::string, AdmitError>;
using ReplyChannel = std::shared_ptr<std::promise<McpReply>>;

std::string_view access_name(McpClientAccess access) {
  switch (access) {
  case McpClientAccess::ReadWrite: return "read-write";
  case McpClientAccess::ReadOnly: return "read-only";
  case McpClientAccess::Remote: return "remote";
  }
  return "unknown";
}

// Only a regular file (links followed) is handed to the decoder, so that a
// device or a pipe named by the client is never opened. The refusal says what
// the path names instead: nothing, a folder, or something else.
std::optional<AdmitError> refuse_unless_regular_file(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (fs::is_regular_file(status) && !error) return std::nullopt;
  log::warn(kTarget, "import: mcp import refused, not a regular file: {}", path.string());
  if (status.type() == fs::file_type::not_found)
    return AdmitError::rejected(fmt::format("Can't import: {} does not exist.", path.string()));
  if (fs::is_directory(status))
    return AdmitError::rejected(
        fmt::format("Can't import: {} is a folder, not a file.", path.string()));
  return AdmitError::rejected("Unsupported file. " + std::string(kSupportedFormatsSentence));
}

// Runs on the blocking pool; answers `channel` once, then imports to the end.
void mcp_import_task(AppHandle& app, ReplyChannel channel, const fs::path& path,
                     std::optional<std::string> title) {
  const auto reply = [&channel](McpReply answer) {
    channel->set_value(std::move(answer));
    channel.reset();
  };
  if (!app.state()) return reply(std::unexpected(AdmitError::failed("App state unavailable.")));
  if (auto refused = refuse_unless_regular_file(path)) return reply(std::unexpected(*refused));
  const ImportRunnerHooks hooks = import_runner_hooks(app);
  auto admitted =
      hooks.decode(app, ImportRequest{.path = path, .companion = std::nullopt, .replaces = {}});
  if (!admitted) return reply(std::unexpected(admitted.error()));
  reply(admitted->meeting_id);
  emit_import_reveal(app);
  // Only the stop control (the import's cancel flag) ends it early.
  (void)hooks.run_session(app, std::move(*admitted), std::move(title), [] { return false; });
}

} // namespace

std::expected<std::string, AdmitError> import_from_mcp(AppHandle& app, const fs::path& path,
                                                       std::optional<std::string> title,
                                                       McpClientAccess access) {
  log::info(kTarget, "import: mcp import requested by a {} client: {}", access_name(access),
            path.string());
  if (access != McpClientAccess::ReadWrite)
    return std::unexpected(AdmitError::failed("Imports are not allowed for this client."));
  auto channel = std::make_shared<std::promise<McpReply>>();
  auto reply = channel->get_future();
  // The task owns the channel alone: a task that ends (or is dropped) without
  // answering breaks it, which ends the wait below.
  app.runtime().spawn_blocking(
      [&app, channel = std::move(channel), path, title = std::move(title)]() mutable {
        mcp_import_task(app, std::move(channel), path, std::move(title));
      });
  try {
    return reply.get();
  } catch (const std::future_error&) {
    return std::unexpected(AdmitError::failed("Import task ended."));
  }
}

} // namespace vorma::app::engine

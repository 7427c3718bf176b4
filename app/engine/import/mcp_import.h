// One file imported for an outside AI client through the MCP bridge: at
// once, outside the import batch, answering as soon as the import has started
// (its meeting id) or been refused; the import goes on in the background.
//
//   auto started = import_from_mcp(app, "/home/me/call.m4a", "Weekly sync",
//                                  McpClientAccess::ReadWrite);
//   if (!started) reply(admit_error_text(started.error()));
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "app/engine/import/import_types.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::engine {

// What the bridge lets the calling client do.
enum class McpClientAccess { ReadWrite, ReadOnly, Remote };

// Refusals: Failed("Imports are not allowed for this client.") for a
// read-only or remote client; for a path that is not a regular file once links
// are resolved (no device or pipe is ever read), Rejected("Can't import:
// <path> does not exist."), Rejected("Can't import: <path> is a folder, not a
// file.") or, for anything else, Rejected("Unsupported file. " and the formats); Busy while a
// recording or another import holds the session; ModelsNotReady; Rejected(sentence) for an unusable
// file; Failed("App state unavailable.") early at start-up; Failed("Import task ended.") when the
// task ended without answering.
std::expected<std::string, AdmitError> import_from_mcp(AppHandle& app,
                                                       const std::filesystem::path& path,
                                                       std::optional<std::string> title,
                                                       McpClientAccess access);

} // namespace vorma::app::engine

// add-note's signature on a note: the calling client's name as people know
// it ("Claude Desktop" for "claude-desktop"), with " (remote)" kept for a
// client of the remote relay and "An app" when the client names none.
//
//   client_label("Claude-Desktop (remote)")   // "Claude Desktop (remote)"
//   client_label(std::nullopt)                // "An app"
//
// The tool's entry is `add_note_entry` (tool_entries.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorma::app::mcp_server {

// The author a note is signed with, for the client name of the call.
std::string client_label(const std::optional<std::string>& client_name);

} // namespace vorma::app::mcp_server

// What the bridge host answers one request with: an `McpReply` for tools,
// prompts and resources, a `Surface` for `listSurface`, an `ImportReply` for
// `startImport`; and whether that answer counts as an error in the activity log.
//
//   HostReply reply = reply::Text{"Turned off in vorma's settings.", true};
//   if (reply_is_error(reply)) entry.outcome = ActivityOutcome::Error;
#pragma once

#include <string>
#include <variant>

#include "app/mcp_bridge/wire/bridge_wire.h"

namespace vorma::app::mcp_bridge {

using HostReply = std::variant<McpReply, Surface, ImportReply>;

// notFound, failed, a text with isError and a refused import are errors;
// every other reply is not.
bool reply_is_error(const HostReply& reply);

// The reply line: the payload's keys, then "bootId", then a line feed.
std::string host_reply_line(const HostReply& reply);

} // namespace vorma::app::mcp_bridge

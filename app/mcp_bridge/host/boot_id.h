// The application's boot identifier: a random UUID version 4, made once per
// process at its first use and carried as "bootId" by every bridge reply, so
// that a session sees when the application has restarted.
//
//   std::string line = mcp_bridge::write_reply_line(reply, boot_id());
#pragma once

#include <string>

namespace vorma::app::mcp_bridge {

// The same 36-character lowercase text for the whole life of the process.
const std::string& boot_id();

} // namespace vorma::app::mcp_bridge

// The import tool (import-file) and the bridge's own import request: a local
// audio or video file handed to the running application, answered as soon as
// the import has been admitted or refused.
//
//   auto reply = import_reply(engine::import_from_mcp(app, path, title, access));
//   ToolResult result = import_tool_result(reply);   // {"meetingId": id, "started": true}
//
// The entries are `import_file_entry` and `start_import_entry` (tool_entries.h);
// both refuse a title that a meeting title may not be (one holding a NUL
// character, an overlong one) before the import starts.
#pragma once

#include <expected>
#include <string>

#include "app/engine/import/import_types.h"
#include "app/mcp_bridge/wire/bridge_wire.h"
#include "app/mcp_server/tools/tool_outcome.h"

namespace vorma::app::mcp_server {

// The import's answer in the bridge's terms: Busy and ModelsNotReady as
// themselves, Rejected as badFile with its sentence, Failed and StartFailed as
// unavailable with theirs.
mcp_bridge::ImportReply import_reply(const std::expected<std::string, engine::AdmitError>& start);

// The admitted import as {"meetingId", "started": true}; any refusal as an
// error text.
ToolResult import_tool_result(const mcp_bridge::ImportReply& reply);

} // namespace vorma::app::mcp_server

#include "app/mcp_server/tools/import_tool.h"

#include <filesystem>

#include "app/engine/import/mcp_import.h"
#include "app/mcp_server/tools/tool_args.h"
#include "app/mcp_server/tools/tool_entries.h"
#include "app/text/limits.h"

namespace vorma::app::mcp_server {
namespace {

using mcp_bridge::ImportRejection;
using Reason = ImportRejection::Reason;

constexpr ArgField kFields[] = {{"file_path", true}, {"title"}};

struct ImportFileArgs {
  std::string file_path;
  std::optional<std::string> title;
};

// An object (other members ignored) or an array of one or two values.
Result<ImportFileArgs> parse_import_file_args(const Json& args) {
  if (args.is_array()) VORMA_TRY(refuse_undeclared_args(args, kFields));
  VORMA_ASSIGN_OR_RETURN(auto values, read_tool_args(args, "ImportFileArgs", kFields));
  ImportFileArgs decoded;
  VORMA_ASSIGN_OR_RETURN(decoded.file_path, required_text_arg(values[0]));
  VORMA_ASSIGN_OR_RETURN(decoded.title, text_arg(values[1]));
  return decoded;
}

} // namespace

mcp_bridge::ImportReply import_reply(const std::expected<std::string, engine::AdmitError>& start) {
  if (start) return {*start, std::nullopt};
  using Kind = engine::AdmitError::Kind;
  const engine::AdmitError& error = start.error();
  ImportRejection rejection;
  switch (error.kind) {
  case Kind::Busy: rejection = {Reason::Busy, {}}; break;
  case Kind::ModelsNotReady: rejection = {Reason::ModelsNotReady, {}}; break;
  case Kind::Rejected: rejection = {Reason::BadFile, error.text}; break;
  case Kind::Failed:
  case Kind::StartFailed: rejection = {Reason::Unavailable, engine::admit_error_text(error)}; break;
  }
  return {std::nullopt, std::move(rejection)};
}

ToolResult import_tool_result(const mcp_bridge::ImportReply& reply) {
  if (reply.meeting_id)
    return structured_result(Json{{"meetingId", *reply.meeting_id}, {"started", true}});
  if (!reply.rejection) return text_tool_result("Import was neither started nor rejected.");
  switch (reply.rejection->reason) {
  case Reason::Busy:
    return text_tool_result(
        "Can't import: a recording or import is already in progress. Stop it, then retry.");
  case Reason::ModelsNotReady:
    return text_tool_result(
        "Can't import: transcription models are still downloading. Wait, then retry.");
  case Reason::BadFile:
  case Reason::Unavailable: return text_tool_result(reply.rejection->message);
  case Reason::Unknown: break;
  }
  return text_tool_result("Can't import: vorma refused, for a reason this version can't explain.");
}

mcp_bridge::McpReply import_file_entry(AppHandle& app, const Json& args,
                                       engine::McpClientAccess access) {
  auto decoded = parse_import_file_args(args);
  if (!decoded) return tool_result_to_reply(text_tool_result(decoded.error().message));
  // A relative path would be read against the application's own folder.
  if (!std::filesystem::path(decoded->file_path).is_absolute())
    return tool_result_to_reply(
        text_tool_result("file_path must be absolute: " + decoded->file_path));
  if (auto checked = text::check_text(text::kMeetingTitle, decoded->title); !checked)
    return tool_result_to_reply(text_tool_result(checked.error().message));
  const auto reply = import_reply(
      engine::import_from_mcp(app, decoded->file_path, std::move(decoded->title), access));
  return tool_result_to_reply(import_tool_result(reply));
}

mcp_bridge::ImportReply start_import_entry(AppHandle& app,
                                           const mcp_bridge::msg::StartImport& request,
                                           engine::McpClientAccess access) {
  if (auto checked = text::check_text(text::kMeetingTitle, request.title); !checked)
    return {std::nullopt, ImportRejection{Reason::BadFile, checked.error().message}};
  return import_reply(engine::import_from_mcp(app, request.file_path, request.title, access));
}

} // namespace vorma::app::mcp_server

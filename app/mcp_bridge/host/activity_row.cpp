#include "app/mcp_bridge/host/activity_row.h"

#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "app/activity/activity_redaction.h"
#include "app/database/invalidation.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/text/unicode.h"
#include "vorma-core/clock.h"

namespace vorma::app::mcp_bridge {

namespace {

using activity::ActivityReason;

constexpr std::size_t kMaxFieldChars = 256;
constexpr std::string_view kImportTool = "import-file";
constexpr std::string_view kMeetingScheme = "meeting://";

std::string cut(std::string_view text) {
  return std::string(text::unicode_prefix(text, kMaxFieldChars));
}

// What a request kind records: reason, label, and the name and arguments the
// details are redacted from (none for the resource kinds).
struct Called {
  ActivityReason reason = ActivityReason::McpTool;
  std::string label;
  std::optional<std::pair<std::string, Json>> arguments;
};

Called called(const BridgeMessage& message) {
  return std::visit(
      [](const auto& m) -> Called {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, msg::McpTool>) {
          const auto reason =
              m.name == kImportTool ? ActivityReason::McpImport : ActivityReason::McpTool;
          return {reason, m.name, std::pair{m.name, m.args}};
        } else if constexpr (std::is_same_v<M, msg::ReadTool> ||
                             std::is_same_v<M, msg::RemoteTool>) {
          return {ActivityReason::McpTool, m.name, std::pair{m.name, m.args}};
        } else if constexpr (std::is_same_v<M, msg::McpPrompt>) {
          return {ActivityReason::McpPrompt, m.name, std::pair{m.name, m.args}};
        } else if constexpr (std::is_same_v<M, msg::McpResourceRead>) {
          return {ActivityReason::McpResourceRead, m.uri, std::nullopt};
        } else if constexpr (std::is_same_v<M, msg::McpResourceList>) {
          return {ActivityReason::McpResourceList, "recent recordings", std::nullopt};
        } else if constexpr (std::is_same_v<M, msg::StartImport>) {
          Json args = {{"file_path", m.file_path},
                       {"title", m.title ? Json(*m.title) : Json(nullptr)}};
          return {ActivityReason::McpImport, std::string(kImportTool),
                  std::pair{std::string(kImportTool), std::move(args)}};
        } else {
          return {};
        }
      },
      message);
}

// "meeting://<id>/…" names the meeting <id>; "recent" names none.
std::optional<std::string> meeting_of_uri(std::string_view uri) {
  if (!uri.starts_with(kMeetingScheme)) return std::nullopt;
  uri.remove_prefix(kMeetingScheme.size());
  const auto id = uri.substr(0, uri.find('/'));
  if (id.empty() || id == "recent") return std::nullopt;
  return std::string(id);
}

// "meeting_id", or "meetingId" only when there is no "meeting_id"; a value
// that is not a string names no meeting.
std::optional<std::string> meeting_of_arguments(const Json& args) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find("meeting_id");
  if (it == args.end()) it = args.find("meetingId");
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The client a row names: the assistant for `readTool`, the remote marker for
// `remoteTool`, a local client claiming the assistant's name marked as such.
void correct_client(const BridgeRequest& request, activity::ActivityExtras& extras) {
  if (std::holds_alternative<msg::ReadTool>(request.message)) {
    extras.client_name = std::string(kAssistantClient);
    return;
  }
  if (std::holds_alternative<msg::RemoteTool>(request.message)) {
    const std::string name = request.client ? request.client->name : std::string("An app");
    extras.client_name = cut(name + " (remote)");
    return;
  }
  if (!request.client) return;
  std::string name = request.client->name;
  if (name == kAssistantClient) name += " (self-reported)";
  extras.client_name = cut(name);
  if (request.client->version) extras.client_version = cut(*request.client->version);
}

std::int64_t whole_milliseconds(std::chrono::steady_clock::duration elapsed) {
  const auto ms = std::chrono::duration_cast<std::chrono::duration<double, std::milli>>(elapsed);
  if (ms.count() <= 0) return 0;
  if (ms.count() >= static_cast<double>(std::numeric_limits<std::int64_t>::max()))
    return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(ms.count());
}

} // namespace

std::optional<PendingActivity> open_activity(const BridgeRequest& request) {
  if (std::holds_alternative<msg::ListSurface>(request.message)) return std::nullopt;
  PendingActivity pending;
  pending.opened = std::chrono::steady_clock::now();
  auto& entry = pending.entry;
  entry.kind = activity::ActivityKind::Mcp;
  entry.started_at = now_seconds();
  Called call = called(request.message);
  entry.reason = call.reason;
  entry.label = cut(call.label);
  entry.input_chars = 0;
  if (call.arguments) {
    const auto& [name, args] = *call.arguments;
    entry.input_chars = static_cast<std::int64_t>(activity::json_text_characters(args));
    entry.details = activity::redact_tool_arguments(name, args);
    entry.meeting_id = meeting_of_arguments(args);
  } else if (const auto* read = std::get_if<msg::McpResourceRead>(&request.message)) {
    entry.meeting_id = meeting_of_uri(read->uri);
  }
  correct_client(request, pending.extras);
  entry.client_name = pending.extras.client_name;
  entry.client_version = pending.extras.client_version;
  return pending;
}

activity::ActivityEntry finished_entry(const PendingActivity& pending,
                                       activity::ActivityOutcome outcome,
                                       std::chrono::steady_clock::time_point now) {
  activity::ActivityEntry entry = pending.entry;
  entry.outcome = outcome;
  entry.duration_ms = whole_milliseconds(now - pending.opened);
  return entry;
}

std::chrono::steady_clock::duration write_activity_row(AppHandle& app,
                                                       const PendingActivity& pending,
                                                       activity::ActivityOutcome outcome) {
  const auto state = app.state();
  if (!state || !state->db) return {};
  const auto entry = finished_entry(pending, outcome, std::chrono::steady_clock::now());
  const auto waited =
      activity::insert_activity_row(*state->db, activity::ActivityKind::Mcp, entry, pending.extras);
  database::emit_db_invalidated(app, {database::DbDomain::Activity});
  return waited;
}

} // namespace vorma::app::mcp_bridge

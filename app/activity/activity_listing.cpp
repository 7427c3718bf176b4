#include "app/activity/activity_listing.h"

#include <string_view>
#include <utility>

#include "app/database/connection.h"
#include "app/database/pool.h"

namespace vorma::app::activity {
namespace {

constexpr std::string_view kPageSql =
    "SELECT a.id, a.startedAt, a.reason, a.label, a.durationMs, a.outcome, a.errorCode, "
    "a.meetingId, m.title, a.inputChars, a.outputChars, a.provider, a.model, a.dataFlow, "
    "a.contextTokens, a.clientName, a.clientVersion, a.details "
    "FROM activity a LEFT JOIN meeting m ON m.id = a.meetingId "
    "WHERE a.kind = ?1 AND (?2 IS NULL OR ?3 IS NULL OR a.startedAt < ?2 "
    "OR (a.startedAt = ?2 AND a.id < ?3)) "
    "ORDER BY a.startedAt DESC, a.id DESC LIMIT ?4";

std::string meeting_part(const std::optional<std::string>& title) {
  return title ? "\u201c" + *title + "\u201d" : std::string("a recording");
}

std::string_view why_text(ActivityReason reason) {
  using enum ActivityReason;
  switch (reason) {
  case SummaryManual:
  case ChaptersRegenerate:
  case DictationRefine: return "You asked for it";
  case SummaryAuto: return "Automatically, once the recording ended";
  case SummaryQueued: return "Automatically, once another summary finished";
  case Metadata: return "Automatically, after the summary";
  case DictationCleanup: return "Automatically, after dictation";
  case ServerStartPrewarm: return "Warmed up ready for later";
  case ServerStartSettings:
  case ServerStopSettings: return "You changed your LLM settings";
  case ServerStartDownload: return "The download finished";
  case ServerStartSummary: return "A summary needed it";
  case ServerStartDictation: return "Dictation cleanup needed it";
  case ServerStopIdle: return "Nothing had needed it for a while";
  case ServerStopRecording: return "A recording started, freeing memory";
  case McpTool:
  case McpPrompt:
  case McpResourceRead:
  case McpResourceList:
  case McpImport: return "Requested through the connector";
  case Unknown: return "";
  }
  return "";
}

// Reads the current row of the page query; the texts come from `activity_labels`.
Result<ActivityRow> read_row(const database::Statement& stmt, ActivityKind kind) {
  ActivityRow row;
  row.kind = kind;
  VORMA_ASSIGN_OR_RETURN(auto id, stmt.get<std::int64_t>(0));
  VORMA_ASSIGN_OR_RETURN(auto started, stmt.get<double>(1));
  VORMA_ASSIGN_OR_RETURN(auto reason, stmt.get<std::string>(2));
  VORMA_ASSIGN_OR_RETURN(auto label, stmt.get<std::string>(3));
  VORMA_ASSIGN_OR_RETURN(auto duration, stmt.get<std::int64_t>(4));
  VORMA_ASSIGN_OR_RETURN(auto outcome, stmt.get<std::string>(5));
  VORMA_ASSIGN_OR_RETURN(auto error_code, stmt.get<std::optional<std::string>>(6));
  VORMA_ASSIGN_OR_RETURN(auto meeting_id, stmt.get<std::optional<std::string>>(7));
  VORMA_ASSIGN_OR_RETURN(auto title, stmt.get<std::optional<std::string>>(8));
  VORMA_ASSIGN_OR_RETURN(auto input_chars, stmt.get<std::optional<std::int64_t>>(9));
  VORMA_ASSIGN_OR_RETURN(auto output_chars, stmt.get<std::optional<std::int64_t>>(10));
  VORMA_ASSIGN_OR_RETURN(auto provider, stmt.get<std::optional<std::string>>(11));
  VORMA_ASSIGN_OR_RETURN(auto model, stmt.get<std::optional<std::string>>(12));
  VORMA_ASSIGN_OR_RETURN(auto data_flow, stmt.get<std::optional<std::string>>(13));
  VORMA_ASSIGN_OR_RETURN(auto context_tokens, stmt.get<std::optional<std::int64_t>>(14));
  VORMA_ASSIGN_OR_RETURN(auto client_name, stmt.get<std::optional<std::string>>(15));
  VORMA_ASSIGN_OR_RETURN(auto client_version, stmt.get<std::optional<std::string>>(16));
  VORMA_ASSIGN_OR_RETURN(auto details, stmt.get<std::optional<std::string>>(17));

  row.id = id;
  row.started_at = started;
  row.reason = activity_reason_from_name(reason).value_or(ActivityReason::Unknown);
  row.label = std::move(label);
  row.duration_ms = duration;
  row.outcome = activity_outcome_from_name(outcome).value_or(ActivityOutcome::Ok);
  if (error_code)
    row.error_code =
        activity_error_code_from_name(*error_code).value_or(ActivityErrorCode::Unknown);
  row.meeting_id = std::move(meeting_id);
  row.meeting_title = std::move(title);
  row.input_chars = input_chars;
  row.output_chars = output_chars;
  row.provider = std::move(provider);
  row.model = std::move(model);
  if (data_flow) row.data_flow = data_flow_from_name(*data_flow).value_or(DataFlow::Unclassified);
  row.context_tokens = context_tokens;
  row.client_name = std::move(client_name);
  row.client_version = std::move(client_version);
  row.details = std::move(details);

  auto labels = activity_labels(kind, row.reason, row.label, row.meeting_title, row.client_name);
  row.what = std::move(labels.what);
  row.why = std::move(labels.why);
  return row;
}

template <class T, class Name> OrderedJson optional_named_json(const std::optional<T>& value, Name name) {
  return value ? OrderedJson(name(*value)) : OrderedJson(nullptr);
}

} // namespace

void to_json(OrderedJson& json, const ActivityRow& row) {
  json = OrderedJson::object();
  json["id"] = row.id;
  json["startedAt"] = row.started_at;
  json["kind"] = activity_kind_name(row.kind);
  json["reason"] = activity_reason_name(row.reason);
  json["label"] = row.label;
  json["what"] = row.what;
  json["why"] = row.why;
  json["durationMs"] = row.duration_ms;
  json["outcome"] = activity_outcome_name(row.outcome);
  json["errorCode"] = optional_named_json(row.error_code, activity_error_code_name);
  json["meetingId"] = optional_json(row.meeting_id);
  json["meetingTitle"] = optional_json(row.meeting_title);
  json["inputChars"] = optional_json(row.input_chars);
  json["outputChars"] = optional_json(row.output_chars);
  json["provider"] = optional_json(row.provider);
  json["model"] = optional_json(row.model);
  json["dataFlow"] = optional_named_json(row.data_flow, data_flow_name);
  json["contextTokens"] = optional_json(row.context_tokens);
  json["clientName"] = optional_json(row.client_name);
  json["clientVersion"] = optional_json(row.client_version);
  json["details"] = optional_json(row.details);
}

ActivityLabels activity_labels(ActivityKind kind, ActivityReason reason, std::string_view label,
                               const std::optional<std::string>& meeting_title,
                               const std::optional<std::string>& client_name) {
  using enum ActivityReason;
  const std::string client = client_name.value_or("An unidentified app");
  std::string what;
  switch (reason) {
  case SummaryManual:
  case SummaryAuto:
  case SummaryQueued: what = "Summarised " + meeting_part(meeting_title); break;
  case Metadata: what = "Filled in the details for " + meeting_part(meeting_title); break;
  case ChaptersRegenerate: what = "Regenerated chapters for " + meeting_part(meeting_title); break;
  case DictationCleanup: what = "Cleaned up a dictation"; break;
  case DictationRefine: what = "Refined a dictation"; break;
  case ServerStartPrewarm:
  case ServerStartSettings:
  case ServerStartDownload:
  case ServerStartSummary:
  case ServerStartDictation: what = "Loaded the built-in model"; break;
  case ServerStopIdle:
  case ServerStopRecording:
  case ServerStopSettings: what = "Unloaded the built-in model"; break;
  case McpTool:
  case McpImport: what = client + " called " + std::string(label); break;
  case McpPrompt: what = client + " requested prompt " + std::string(label); break;
  case McpResourceRead: what = client + " read " + std::string(label); break;
  case McpResourceList: what = client + " listed resources"; break;
  case Unknown:
    what = kind == ActivityKind::Mcp ? client + " made a request" : "Used " + std::string(label);
    break;
  }
  return {std::move(what), std::string(why_text(reason))};
}

Result<std::vector<ActivityRow>> list_activity_page(database::DbPool& pool, ActivityKind kind,
                                                    std::optional<ActivityCursor> cursor) {
  std::optional<double> cursor_time;
  std::optional<std::int64_t> cursor_id;
  if (cursor) {
    cursor_time = cursor->started_at;
    cursor_id = cursor->id;
  }
  auto writer = pool.lock_writer();
  if (!writer) return fail("Failed to prepare activity query: {}", writer.error().message);
  auto stmt = writer->connection().prepare_cached(kPageSql);
  if (!stmt) return fail("Failed to prepare activity query: {}", stmt.error().message);
  auto bound = stmt->bind_all(activity_kind_name(kind), cursor_time, cursor_id,
                              static_cast<std::int64_t>(kActivityPageSize));
  if (!bound) return fail("Failed to prepare activity query: {}", bound.error().message);

  std::vector<ActivityRow> rows;
  for (;;) {
    auto more = stmt->step();
    if (!more) return fail("Failed to read activity log: {}", more.error().message);
    if (!*more) break;
    auto row = read_row(*stmt, kind);
    if (!row) return fail("Failed to read activity log: {}", row.error().message);
    rows.push_back(std::move(*row));
  }
  return rows;
}

Status clear_activity_kind(database::DbPool& pool, ActivityKind kind) {
  auto writer = pool.lock_writer();
  if (!writer) return fail("Failed to clear activity log: {}", writer.error().message);
  auto deleted = database::run_statement(
      writer->connection(), "DELETE FROM activity WHERE kind = ?1", activity_kind_name(kind));
  if (!deleted) return fail("Failed to clear activity log: {}", deleted.error().message);
  return {};
}

} // namespace vorma::app::activity

// The activity log's record: one job a language model did or one request
// of an outside AI client through the connector, as a producer hands it in,
// with the closed value sets its columns hold and their stored texts.
//
//   ActivityEntry entry = local_server_entry(ActivityReason::ServerStopIdle, now_seconds());
//   std::string_view text = activity_reason_name(entry.reason);   // "server-stop-idle"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorma::app::activity {

enum class ActivityKind : std::uint8_t { Llm, Mcp };

enum class ActivityReason : std::uint8_t {
  // Model completions.
  SummaryManual,
  SummaryAuto,
  SummaryQueued,
  Metadata,
  ChaptersRegenerate,
  DictationCleanup,
  DictationRefine,
  // Starts and stops of the built-in local model server.
  ServerStartPrewarm,
  ServerStartSettings,
  ServerStartDownload,
  ServerStartSummary,
  ServerStartDictation,
  ServerStopIdle,
  ServerStopRecording,
  ServerStopSettings,
  // Connector requests.
  McpTool,
  McpPrompt,
  McpResourceRead,
  McpResourceList,
  McpImport,
  // What a reader makes of a stored text it does not know.
  Unknown,
};

enum class ActivityOutcome : std::uint8_t { Ok, Error, Cancelled };

enum class ActivityErrorCode : std::uint8_t {
  ProviderError,
  Network,
  NotReady,
  BadRequest,
  NotFound,
  Unknown,
};

// Where the content of a model request went.
enum class DataFlow : std::uint8_t { Local, External, Hosted, Unclassified };

// The stored texts: "llm"; "summary-manual"; "ok"; "provider-error"; "local".
std::string_view activity_kind_name(ActivityKind kind);
std::string_view activity_reason_name(ActivityReason reason);
std::string_view activity_outcome_name(ActivityOutcome outcome);
std::string_view activity_error_code_name(ActivityErrorCode code);
std::string_view data_flow_name(DataFlow flow);

// The value a stored text names, or nothing for a text outside the set.
// "unknown" reads as Unknown for reasons and error codes.
std::optional<ActivityKind> activity_kind_from_name(std::string_view text);
std::optional<ActivityReason> activity_reason_from_name(std::string_view text);
std::optional<ActivityOutcome> activity_outcome_from_name(std::string_view text);
std::optional<ActivityErrorCode> activity_error_code_from_name(std::string_view text);
std::optional<DataFlow> data_flow_from_name(std::string_view text);

// One row as its producer hands it in: one field per column but the row id.
struct ActivityEntry {
  ActivityKind kind = ActivityKind::Llm;
  double started_at = 0; // seconds since the Unix epoch
  ActivityReason reason = ActivityReason::Unknown;
  std::string label;
  std::int64_t duration_ms = 0;
  ActivityOutcome outcome = ActivityOutcome::Ok;
  std::optional<ActivityErrorCode> error_code;
  std::optional<std::string> meeting_id;
  std::optional<std::int64_t> input_chars;
  std::optional<std::string> details; // JSON text
  std::optional<std::int64_t> output_chars;
  std::optional<std::string> provider;
  std::optional<std::string> model;
  std::optional<DataFlow> data_flow;
  std::optional<std::int64_t> context_tokens;
  std::optional<std::string> client_name;
  std::optional<std::string> client_version;

  bool operator==(const ActivityEntry&) const = default;
};

// The label and provider of the built-in local model server's rows.
inline constexpr std::string_view kBuiltInProvider = "Built-in";

// A start or stop of the built-in local model server at `at`: label and
// provider "Built-in", data flow local, outcome ok, no duration, nothing else.
ActivityEntry local_server_entry(ActivityReason reason, double at);

// The class of a failed completion's error message (never Unknown).
ActivityErrorCode classify_error_code(std::string_view message);

} // namespace vorma::app::activity

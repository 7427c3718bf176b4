// get-transcript: a meeting's transcript with a watermark the client hands
// back as `since`. Callers other than the owner get parts of about 4,000
// words that follow the order lines were saved in, so following the
// continuation lines reads every line exactly once; the meeting being
// recorded also shows its lines not saved yet.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <fmt/core.h>

#include "app/database/pool.h"
#include "app/mcp_server/tools/meeting_json.h"
#include "app/mcp_server/tools/time_args.h"
#include "app/mcp_server/tools/tool_args.h"
#include "app/mcp_server/tools/tool_entries.h"
#include "app/meetings/meeting_access.h"
#include "app/transcript/transcript_render.h"

namespace vorma::app::mcp_server {
namespace {

constexpr transcript::PageBudget kPageBudget{4000, 32768};

struct GetTranscriptArgs {
  std::string meeting_id;
  std::optional<std::string> since;
  std::optional<std::string> source;
  std::optional<std::string> format;
  std::optional<bool> include_timestamps;
  // Only the transcript wait uses it; here it must still decode.
  std::optional<std::uint64_t> wait_ms;
};

Result<GetTranscriptArgs> read_get_transcript_args(const Json& args) {
  constexpr ArgField kFields[] = {{"meeting_id", true},   {"since"},  {"source"}, {"format"},
                                  {"include_timestamps"}, {"wait_ms"}};
  VORMA_ASSIGN_OR_RETURN(auto values, read_tool_args(args, "GetTranscriptArgs", kFields));
  GetTranscriptArgs decoded;
  VORMA_ASSIGN_OR_RETURN(decoded.meeting_id, required_text_arg(values[0]));
  VORMA_ASSIGN_OR_RETURN(decoded.since, text_arg(values[1]));
  VORMA_ASSIGN_OR_RETURN(decoded.source, text_arg(values[2]));
  VORMA_ASSIGN_OR_RETURN(decoded.format, text_arg(values[3]));
  VORMA_ASSIGN_OR_RETURN(decoded.include_timestamps, flag_arg(values[4]));
  VORMA_ASSIGN_OR_RETURN(decoded.wait_ms, count_arg(values[5]));
  return decoded;
}

// The save time in whole milliseconds, rounded up exactly as the pager groups
// lines, so `since` set to the watermark excludes every line it covered.
std::int64_t watermark_milliseconds(double saved_at) {
  if (std::isnan(saved_at)) return 0;
  constexpr double kMicrosLimit = 9.2e18; // inside the signed 64-bit range
  constexpr std::int64_t kMillisLimit = std::numeric_limits<std::int64_t>::max() / 1000;
  if (saved_at * 1e6 >= kMicrosLimit) return kMillisLimit;
  if (saved_at * 1e6 <= -kMicrosLimit) return -kMillisLimit;
  return transcript::transcript_text::created_millisecond(saved_at);
}

// "2026-04-23T12:34:56.790Z" for a save time of 1776947696.7891.
std::string watermark_text(double saved_at) {
  const std::int64_t millis = watermark_milliseconds(saved_at);
  const auto floor_div = [](std::int64_t value, std::int64_t by) {
    return value / by - ((value % by != 0 && value < 0) ? 1 : 0);
  };
  const std::int64_t seconds = floor_div(millis, 1000);
  const std::int64_t days = floor_div(seconds, 86400);
  const std::int64_t of_day = seconds - days * 86400;
  const CivilDate date = civil_from_days(days);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", date.year, date.month, date.day,
                     of_day / 3600, of_day / 60 % 60, of_day % 60, millis - seconds * 1000);
}

Json preview_json(const engine::LivePreviewLine& line) {
  Json preview = Json::object();
  preview["source"] = line.source;
  preview["speaker"] = line.speaker_label ? Json(*line.speaker_label) : Json(nullptr);
  preview["startTime"] = std::isfinite(line.start_time) ? Json(line.start_time) : Json(nullptr);
  preview["state"] = line.pending ? "pending" : "partial";
  preview["text"] = line.text;
  preview["timestamp"] = recording_offset_text(line.start_time);
  return preview;
}

// The ids among `candidates` that the meeting already has as segment rows,
// read on a reader so that the check never waits behind a write.
Result<std::unordered_set<std::string>>
saved_line_ids(database::DbPool& db, std::string_view meeting_id,
               const std::vector<engine::LivePreviewLine>& candidates) {
  Json ids = Json::array();
  for (const auto& line : candidates)
    ids.push_back(line.utterance_id);
  const auto failed = [](const Error& error) {
    return fail("Failed to check saved lines: {}", error.message);
  };
  auto reader = db.checkout_reader();
  if (!reader) return failed(reader.error());
  auto stmt = reader->connection().prepare(
      "SELECT id FROM segment WHERE meetingId = ?1 AND id IN (SELECT value FROM json_each(?2))");
  if (!stmt) return failed(stmt.error());
  const std::string ids_text = ids.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (auto bound = stmt->bind_all(meeting_id, ids_text); !bound) return failed(bound.error());
  std::unordered_set<std::string> saved;
  for (;;) {
    auto more = stmt->step();
    if (!more) return failed(more.error());
    if (!*more) break;
    saved.emplace(stmt->column_text(0));
  }
  return saved;
}

// The recording's lines of `source` that are not saved yet, in snapshot order.
Result<Json> unsaved_preview(database::DbPool& db, const GetTranscriptArgs& args,
                             const LiveContext& live) {
  std::vector<engine::LivePreviewLine> candidates;
  for (const auto& line : live.live_lines)
    if (!args.source || line.source == *args.source) candidates.push_back(line);
  Json preview = Json::array();
  if (candidates.empty()) return preview;
  VORMA_ASSIGN_OR_RETURN(auto saved, saved_line_ids(db, args.meeting_id, candidates));
  for (const auto& line : candidates)
    if (!saved.contains(line.utterance_id)) preview.push_back(preview_json(line));
  return preview;
}

ToolOutcome get_transcript_page(const GetTranscriptArgs& args, database::DbPool& db,
                                McpSurface surface, const LiveContext& live) {
  std::optional<double> since;
  if (args.since) {
    since = parse_iso_arg(*args.since);
    if (!since)
      return ToolOutcome::success(text_tool_result(fmt::format(
          "Invalid `since` timestamp: {}. Expected ISO 8601 (e.g. 2026-04-23T12:34:56.789Z).",
          *args.since)));
  }
  if (auto source = allowed_filter_value("source", args.source, kAudioSources); !source)
    return ToolOutcome::success(text_tool_result(source.error().message));

  transcript::TranscriptOptions options;
  options.since = since;
  options.source = args.source;
  options.format = args.format.value_or("markdown");
  options.include_timestamps = args.include_timestamps.value_or(true);
  if (surface != McpSurface::Owner) options.page_budget = kPageBudget;
  auto rendered = transcript::format_meeting_transcript(db, args.meeting_id, options);
  if (!rendered) return ToolOutcome::failure(internal_error(rendered.error().message));
  if (!*rendered) return ToolOutcome::success(meeting_not_found_result(args.meeting_id));
  transcript::FormattedTranscript& page = **rendered;

  // With nothing new the watermark stays where the client had it.
  Json watermark = page.latest_created_at ? Json(watermark_text(*page.latest_created_at))
                   : args.since           ? Json(*args.since)
                                          : Json(nullptr);
  const bool recording = live.active_meeting_id == args.meeting_id;

  Json result = Json::object();
  result["recording"] = recording;
  result["latestUtteranceAt"] = watermark;
  if (page.truncated && watermark.is_string()) {
    result["transcript"] = fmt::format(
        "{}\n\n[This transcript continues. Call get-transcript again with `since` set to `{}` "
        "(the `latestUtteranceAt` of this reply) to read the next part.]",
        page.text, watermark.get<std::string>());
    result["preview"] = Json::array();
    return ToolOutcome::success(structured_result(std::move(result)));
  }
  result["transcript"] = std::move(page.text);
  if (recording) {
    auto preview = unsaved_preview(db, args, live);
    if (!preview) return ToolOutcome::failure(internal_error(preview.error().message));
    result["preview"] = std::move(*preview);
  } else {
    result["preview"] = Json::array();
  }
  return ToolOutcome::success(structured_result(std::move(result)));
}

// Visible, not visible (nothing), or the check's failure as an outcome.
std::optional<ToolOutcome> refuse_unless_visible(database::DbPool& db, McpSurface surface,
                                                 std::string_view meeting_id) {
  auto visible =
      meetings::meeting_visible_to_workspace(db, static_cast<std::uint8_t>(surface), meeting_id);
  if (!visible) return ToolOutcome::failure(internal_error(visible.error().message));
  if (!*visible) return ToolOutcome::success(meeting_not_found_result(meeting_id));
  return std::nullopt;
}

} // namespace

ToolOutcome get_transcript_entry(database::DbPool& db, const ReadToolContext& context,
                                 const Json& args) {
  auto decoded = read_get_transcript_args(args);
  if (!decoded) return ToolOutcome::failure(invalid_params(decoded.error().message));
  if (context.surface == McpSurface::Owner)
    return get_transcript_page(*decoded, db, context.surface, context.live);

  // Asked before and after: a meeting hidden while its page was built is
  // not shown.
  if (auto refused = refuse_unless_visible(db, context.surface, decoded->meeting_id))
    return std::move(*refused);
  ToolOutcome page = get_transcript_page(*decoded, db, context.surface, context.live);
  if (auto refused = refuse_unless_visible(db, context.surface, decoded->meeting_id))
    return std::move(*refused);
  return page;
}

} // namespace vorma::app::mcp_server

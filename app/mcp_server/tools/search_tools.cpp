// find-meetings and search-transcripts: the library searched by meeting and by
// what was said.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <unordered_set>

#include "app/content/tags.h"
#include "app/mcp_server/tools/search_format.h"
#include "app/mcp_server/tools/time_args.h"
#include "app/mcp_server/tools/tool_args.h"
#include "app/mcp_server/tools/tool_entries.h"
#include "app/meetings/library_commands.h"
#include "app/meetings/meeting_access.h"
#include "app/transcript/meeting_search.h"
#include "app/transcript/transcript_search.h"
#include "vorma-core/clock.h"

namespace vorma::app::mcp_server {
namespace {

constexpr std::uint64_t kDefaultLimit = 20;
constexpr std::uint64_t kMaxLimit = 100;

constexpr ArgField kFindMeetingsFields[] = {{"query"}, {"since"},       {"before"},
                                            {"state"}, {"participant"}, {"speaker_count"},
                                            {"tag"},   {"kind"},        {"limit"}};

constexpr ArgField kSearchTranscriptsFields[] = {
    {"query", true},   {"meeting_id"}, {"since"},  {"before"},           {"source"},
    {"speaker_label"}, {"limit"},      {"offset"}, {"unique_by_meeting"}};

std::int64_t effective_limit(std::optional<std::uint64_t> limit) {
  return static_cast<std::int64_t>(
      std::clamp(limit.value_or(kDefaultLimit), std::uint64_t{1}, kMaxLimit));
}

// Counts past the signed range mean "more than any library holds".
std::int64_t saturating_count(std::uint64_t count) {
  return static_cast<std::int64_t>(
      std::min<std::uint64_t>(count, std::numeric_limits<std::int64_t>::max()));
}

struct TimeRange {
  std::optional<double> since;
  std::optional<double> before;
};

// `since` first, then `before`: the first one refused is the answer.
Result<TimeRange> read_time_range(const std::optional<std::string>& since,
                                  const std::optional<std::string>& before) {
  TimeRange range;
  VORMA_ASSIGN_OR_RETURN(range.since, optional_time_arg("since", since));
  VORMA_ASSIGN_OR_RETURN(range.before, optional_time_arg("before", before));
  return range;
}

struct FindMeetingsArgs {
  std::optional<std::string> query;
  std::optional<std::string> since;
  std::optional<std::string> before;
  std::optional<std::string> state;
  std::optional<std::string> participant;
  std::optional<std::uint64_t> speaker_count;
  std::optional<std::string> tag;
  std::optional<std::string> kind;
  std::optional<std::uint64_t> limit;
};

Result<FindMeetingsArgs> decode_find_meetings(const Json& args) {
  VORMA_ASSIGN_OR_RETURN(auto values,
                         read_tool_args(args, "FindMeetingsArgs", kFindMeetingsFields));
  FindMeetingsArgs out;
  VORMA_ASSIGN_OR_RETURN(out.query, text_arg(values[0]));
  VORMA_ASSIGN_OR_RETURN(out.since, text_arg(values[1]));
  VORMA_ASSIGN_OR_RETURN(out.before, text_arg(values[2]));
  VORMA_ASSIGN_OR_RETURN(out.state, text_arg(values[3]));
  VORMA_ASSIGN_OR_RETURN(out.participant, text_arg(values[4]));
  VORMA_ASSIGN_OR_RETURN(out.speaker_count, count_arg(values[5]));
  VORMA_ASSIGN_OR_RETURN(out.tag, text_arg(values[6]));
  VORMA_ASSIGN_OR_RETURN(out.kind, text_arg(values[7]));
  VORMA_ASSIGN_OR_RETURN(out.limit, count_arg(values[8]));
  return out;
}

constexpr std::string_view kContentKinds[] = {"meeting", "import", "any"};

// Every state a meeting row can be stored in; 'failed' is an import that
// could not finish.
constexpr std::string_view kStoredStates[] = {"scheduled", "starting",   "recording", "processing",
                                              "crashed",   "restarting", "ended",     "failed"};

// "meeting" (also when absent), "import" or "any" (no kind filter); the exact
// text only.
Result<std::optional<meetings::ContentKind>>
content_kind_filter(const std::optional<std::string>& kind) {
  using Kind = std::optional<meetings::ContentKind>;
  VORMA_TRY(allowed_filter_value("kind", kind, kContentKinds));
  if (!kind || *kind == "meeting") return Kind(meetings::ContentKind::Meeting);
  if (*kind == "import") return Kind(meetings::ContentKind::Import);
  return Kind();
}

// The scheduled meetings of the calendar's upcoming window, soonest first,
// that also match the search.
Result<std::vector<meetings::Meeting>> upcoming_matches(database::DbPool& db,
                                                        const ReadToolContext& context,
                                                        const std::optional<std::string>& query,
                                                        transcript::MeetingSearchFilters filters) {
  filters.state = "scheduled";
  // The search caps every list it gives; the window is the real bound here.
  filters.limit = transcript::kMaxMeetingSearchLimit;
  VORMA_ASSIGN_OR_RETURN(
      auto matching,
      transcript::search_meetings(db, static_cast<std::uint8_t>(context.surface), query, filters));
  std::unordered_set<std::string> ids;
  for (const auto& meeting : matching)
    ids.insert(meeting.id);

  const settings::CalendarSettings calendar =
      context.calendar.value_or(settings::CalendarSettings{});
  VORMA_ASSIGN_OR_RETURN(auto window, meetings::upcoming_window_range(db, calendar, now_seconds()));
  std::erase_if(window,
                [&](const meetings::Meeting& meeting) { return !ids.contains(meeting.id); });
  return window;
}

Result<Json> find_meetings_json(database::DbPool& db, const ReadToolContext& context,
                                const FindMeetingsArgs& args,
                                const transcript::MeetingSearchFilters& filters) {
  std::vector<meetings::Meeting> recorded;
  std::vector<meetings::Meeting> upcoming;
  if (!args.state || *args.state == "scheduled") {
    VORMA_ASSIGN_OR_RETURN(upcoming, upcoming_matches(db, context, args.query, filters));
  }
  if (args.state != "scheduled") {
    transcript::MeetingSearchFilters main = filters;
    main.state = args.state;
    main.limit = effective_limit(args.limit);
    VORMA_ASSIGN_OR_RETURN(
        recorded, transcript::search_meetings(db, static_cast<std::uint8_t>(context.surface),
                                              args.query, main));
  }

  std::vector<std::string> ids;
  for (const auto* list : {&recorded, &upcoming})
    for (const auto& meeting : *list)
      ids.push_back(meeting.id);
  VORMA_ASSIGN_OR_RETURN(auto tags, content::list_tags_for_meetings(db, ids));
  VORMA_ASSIGN_OR_RETURN(auto people, meetings::people_summaries(db, ids));
  return Json{{"meetings", meeting_list_json(recorded, tags, people)},
              {"upcoming", meeting_list_json(upcoming, tags, people)}};
}

struct SearchTranscriptsArgs {
  std::string query;
  std::optional<std::string> meeting_id;
  std::optional<std::string> since;
  std::optional<std::string> before;
  std::optional<std::string> source;
  std::optional<std::string> speaker_label;
  std::optional<std::uint64_t> limit;
  std::optional<std::uint64_t> offset;
  std::optional<bool> unique_by_meeting;
};

Result<SearchTranscriptsArgs> decode_search_transcripts(const Json& args) {
  VORMA_ASSIGN_OR_RETURN(auto values,
                         read_tool_args(args, "SearchTranscriptsArgs", kSearchTranscriptsFields));
  SearchTranscriptsArgs out;
  VORMA_ASSIGN_OR_RETURN(out.query, required_text_arg(values[0]));
  VORMA_ASSIGN_OR_RETURN(out.meeting_id, text_arg(values[1]));
  VORMA_ASSIGN_OR_RETURN(out.since, text_arg(values[2]));
  VORMA_ASSIGN_OR_RETURN(out.before, text_arg(values[3]));
  VORMA_ASSIGN_OR_RETURN(out.source, text_arg(values[4]));
  VORMA_ASSIGN_OR_RETURN(out.speaker_label, text_arg(values[5]));
  VORMA_ASSIGN_OR_RETURN(out.limit, count_arg(values[6]));
  VORMA_ASSIGN_OR_RETURN(out.offset, count_arg(values[7]));
  VORMA_ASSIGN_OR_RETURN(out.unique_by_meeting, flag_arg(values[8]));
  return out;
}

} // namespace

ToolOutcome find_meetings_entry(database::DbPool& db, const ReadToolContext& context,
                                const Json& args) {
  auto decoded = decode_find_meetings(args);
  if (!decoded) return ToolOutcome::failure(invalid_params(decoded.error().message));
  auto range = read_time_range(decoded->since, decoded->before);
  if (!range) return ToolOutcome::success(text_tool_result(range.error().message));
  const auto kind = content_kind_filter(decoded->kind);
  if (!kind) return ToolOutcome::success(text_tool_result(kind.error().message));
  if (auto state = allowed_filter_value("state", decoded->state, kStoredStates); !state)
    return ToolOutcome::success(text_tool_result(state.error().message));

  transcript::MeetingSearchFilters filters;
  filters.since = range->since;
  filters.before = range->before;
  filters.participant = decoded->participant;
  if (decoded->speaker_count) filters.speaker_count = saturating_count(*decoded->speaker_count);
  filters.tag = decoded->tag;
  filters.content_kind = *kind;

  auto result = find_meetings_json(db, context, *decoded, filters);
  if (!result) return ToolOutcome::failure(internal_error(result.error().message));
  return ToolOutcome::success(structured_result(std::move(*result)));
}

ToolOutcome search_transcripts_entry(database::DbPool& db, const ReadToolContext& context,
                                     const Json& args) {
  auto decoded = decode_search_transcripts(args);
  if (!decoded) return ToolOutcome::failure(invalid_params(decoded.error().message));
  auto range = read_time_range(decoded->since, decoded->before);
  if (!range) return ToolOutcome::success(text_tool_result(range.error().message));
  if (auto source = allowed_filter_value("source", decoded->source, kAudioSources); !source)
    return ToolOutcome::success(text_tool_result(source.error().message));

  transcript::SegmentSearchFilters filters;
  filters.since = range->since;
  filters.until = range->before;
  filters.limit = effective_limit(decoded->limit);
  filters.offset = saturating_count(decoded->offset.value_or(0));
  filters.meeting_id = decoded->meeting_id;
  filters.source = decoded->source;
  filters.speaker_label = decoded->speaker_label;
  filters.unique_by_meeting = decoded->unique_by_meeting.value_or(false);
  filters.stemmed = true;

  auto hits = transcript::search_segments(db, static_cast<std::uint8_t>(context.surface),
                                          decoded->query, filters);
  if (!hits) return ToolOutcome::failure(internal_error(hits.error().message));

  const auto fetched = static_cast<std::int64_t>(hits->size());
  const auto runs = transcript::group_search_runs(*hits);
  // Unsigned: the offset is at most the signed maximum, the page at most 100.
  Json next_offset = fetched == filters.limit
                         ? Json(static_cast<std::uint64_t>(filters.offset) + hits->size())
                         : Json(nullptr);
  return ToolOutcome::success(structured_result(
      Json{{"nextOffset", std::move(next_offset)}, {"results", search_runs_json(runs)}}));
}

} // namespace vorma::app::mcp_server

// The library's MCP resources: the recent recordings, and each meeting's
// metadata, transcript and stored summary, always on the owner's view.
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>

#include "app/content/tags.h"
#include "app/llm/think_tags.h"
#include "app/mcp_server/tools/meeting_json.h"
#include "app/mcp_server/tools/tool_entries.h"
#include "app/transcript/meeting_search.h"
#include "app/transcript/transcript_render.h"

namespace vorma::app::mcp_server {
namespace {

namespace reply = mcp_bridge::reply;

constexpr std::string_view kScheme = "meeting://";
constexpr std::string_view kRecentUri = "meeting://recent";
constexpr std::string_view kTranscriptSuffix = "/transcript";
constexpr std::string_view kSummarySuffix = "/summary";

// Two-space indented JSON, one member per line; keys in byte order.
std::string pretty_json(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

reply::NotFound unknown_resource(std::string_view uri) {
  return {fmt::format("Unknown resource: {}", uri)};
}

// The newest recordings (scheduled meetings and imports left out).
Result<std::vector<meetings::Meeting>> newest_recordings(database::DbPool& db, std::int64_t limit) {
  transcript::MeetingSearchFilters filters;
  filters.limit = limit;
  filters.content_kind = meetings::ContentKind::Meeting;
  return transcript::search_meetings(db, static_cast<std::uint8_t>(McpSurface::Owner), std::nullopt,
                                     filters);
}

mcp_bridge::McpReply recent_recordings(database::DbPool& db, std::string_view uri) {
  auto meetings = newest_recordings(db, 10);
  if (!meetings) return reply::Failed{meetings.error().message};
  std::vector<std::string> ids;
  ids.reserve(meetings->size());
  for (const auto& meeting : *meetings)
    ids.push_back(meeting.id);
  auto tags = content::list_tags_for_meetings(db, ids);
  if (!tags) return reply::Failed{tags.error().message};
  Json entries = Json::array();
  for (const auto& meeting : *meetings)
    entries.push_back(meeting_entry_json(meeting, tags_for_meeting(*tags, meeting.id)));
  return reply::Resource{std::string(uri), pretty_json(entries)};
}

mcp_bridge::McpReply meeting_transcript(database::DbPool& db, std::string_view uri,
                                        std::string_view meeting_id) {
  auto rendered = transcript::format_meeting_transcript(db, meeting_id, std::nullopt);
  if (!rendered) return reply::Failed{rendered.error().message};
  if (!*rendered) return unknown_resource(uri);
  std::string text = std::move((*rendered)->text);
  if (text.empty()) text = "No transcript for this meeting yet.";
  return reply::Resource{std::string(uri), std::move(text)};
}

mcp_bridge::McpReply meeting_summary(database::DbPool& db, std::string_view uri,
                                     std::string_view meeting_id) {
  auto latest = latest_notes_summary(db, meeting_id);
  if (!latest) return reply::Failed{latest.error().message};
  if (!latest->meeting_found) return unknown_resource(uri);
  if (!latest->summary)
    return reply::Resource{std::string(uri), "No summary has been generated for this meeting yet."};
  return reply::Resource{std::string(uri), llm::strip_think_tags(latest->summary->content)};
}

mcp_bridge::McpReply meeting_metadata(database::DbPool& db, std::string_view uri,
                                      std::string_view meeting_id) {
  auto meeting = get_meeting_tool(db, McpSurface::Owner, meeting_id);
  if (!meeting) return reply::Failed{meeting.error().message};
  if (!*meeting) return unknown_resource(uri);
  return reply::Resource{std::string(uri), pretty_json(**meeting)};
}

} // namespace

mcp_bridge::McpReply list_resources_entry(database::DbPool& db) {
  auto meetings = newest_recordings(db, 20);
  if (!meetings) return reply::Failed{meetings.error().message};
  reply::ResourceList list;
  list.entries.push_back(
      {std::string(kRecentUri), "Recent recordings",
       "The 10 most recent recordings with titles, dates, duration, state, and user-applied tags"});
  for (const auto& meeting : *meetings) {
    std::string name = meeting.title.value_or("New recording");
    std::string description = fmt::format("Recording metadata for '{}'", name);
    list.entries.push_back(
        {fmt::format("{}{}", kScheme, meeting.id), std::move(name), std::move(description)});
  }
  return list;
}

// The URI is matched byte for byte; the meeting id is whatever lies between
// the scheme and the suffix, neither decoded nor checked (the stores bind it).
mcp_bridge::McpReply read_resource_entry(database::DbPool& db, std::string_view uri) {
  if (uri == kRecentUri) return recent_recordings(db, uri);
  if (!uri.starts_with(kScheme)) return unknown_resource(uri);
  const std::string_view rest = uri.substr(kScheme.size());
  if (rest.ends_with(kTranscriptSuffix))
    return meeting_transcript(db, uri, rest.substr(0, rest.size() - kTranscriptSuffix.size()));
  if (rest.ends_with(kSummarySuffix))
    return meeting_summary(db, uri, rest.substr(0, rest.size() - kSummarySuffix.size()));
  return meeting_metadata(db, uri, rest);
}

} // namespace vorma::app::mcp_server

// get-meeting: one meeting with everything the library knows of it.
#include <fmt/core.h>

#include "app/content/summaries.h"
#include "app/content/tags.h"
#include "app/database/pool.h"
#include "app/llm/think_tags.h"
#include "app/mcp_server/tools/meeting_json.h"
#include "app/mcp_server/tools/tool_args.h"
#include "app/mcp_server/tools/tool_entries.h"
#include "app/meetings/meeting_access.h"
#include "app/meetings/meeting_reads.h"
#include "app/transcript/meeting_detail.h"

namespace vorma::app::mcp_server {
namespace {

constexpr ArgField kGetMeetingFields[] = {{"meeting_id", true}};

// The meeting's calendar reference, read on a reader: the writer may be held
// for a while after a bulk write, and a read tool must not wait behind it.
Result<std::optional<std::string>> read_external_ref(database::DbPool& db,
                                                     std::string_view meeting_id) {
  auto read = [&]() -> Result<std::optional<std::string>> {
    VORMA_ASSIGN_OR_RETURN(auto reader, db.checkout_reader());
    VORMA_ASSIGN_OR_RETURN(auto stmt,
                           reader->prepare_cached("SELECT externalRef FROM meeting WHERE id = ?1"));
    VORMA_TRY(stmt.bind_all(meeting_id));
    VORMA_ASSIGN_OR_RETURN(bool row, stmt.step());
    if (!row) return std::optional<std::string>();
    return stmt.get<std::optional<std::string>>(0);
  };
  auto ref = read();
  if (!ref) return fail("Failed to read external ref: {}", ref.error().message);
  return ref;
}

Json summary_json(const std::optional<content::Summary>& summary) {
  if (!summary)
    return Json{{"content", nullptr}, {"generatedAt", nullptr}, {"status", "not_generated"}};
  return Json{{"content", llm::strip_think_tags(summary->content)},
              {"cutOff", summary->cut_off},
              {"generatedAt", iso_from_unix_secs(summary->created_at)},
              {"status", "available"}};
}

Json line_notes_json(std::span<const content::NoteRecord> notes) {
  Json list = Json::array();
  for (const auto& note : notes)
    list.push_back(Json{
        {"at", note.start_time ? Json(recording_offset_text(*note.start_time)) : Json(nullptr)},
        {"author", note.author.value_or("the user")},
        {"text", note.text}});
  return list;
}

Result<bool> visible(database::DbPool& db, McpSurface surface, std::string_view meeting_id) {
  return meetings::meeting_visible_to_workspace(db, static_cast<std::uint8_t>(surface), meeting_id);
}

} // namespace

Result<LatestNotesSummary> latest_notes_summary(database::DbPool& db, std::string_view meeting_id) {
  VORMA_ASSIGN_OR_RETURN(auto meeting, meetings::fetch_meeting(db, meeting_id));
  if (!meeting) return LatestNotesSummary{};
  VORMA_ASSIGN_OR_RETURN(auto summary, content::list_summaries(db, meeting_id));
  return LatestNotesSummary{true, std::move(summary)};
}

Result<std::optional<Json>> get_meeting_tool(database::DbPool& db, McpSurface surface,
                                             std::string_view meeting_id) {
  VORMA_ASSIGN_OR_RETURN(auto detail, transcript::get_meeting_detail(db, meeting_id));
  if (!detail) return std::optional<Json>();
  VORMA_ASSIGN_OR_RETURN(auto tags, content::list_meeting_tags(db, meeting_id));
  Json object = meeting_metadata_json(*detail, tags, surface);

  VORMA_ASSIGN_OR_RETURN(auto external_ref, read_external_ref(db, meeting_id));
  if (external_ref) {
    if (const auto colon = external_ref->find(':'); colon != std::string::npos) {
      object["calendar"] = external_ref->substr(0, colon);
      object["externalId"] = external_ref->substr(colon + 1);
    }
  }

  // A meeting deleted since the detail read has no summary either.
  VORMA_ASSIGN_OR_RETURN(auto latest, latest_notes_summary(db, meeting_id));
  object["summary"] = summary_json(latest.summary);

  VORMA_ASSIGN_OR_RETURN(auto chapters, content::fetch_chapters(db, meeting_id));
  object["chapters"] = chapters ? chapters_json(*chapters) : Json::array();

  VORMA_ASSIGN_OR_RETURN(auto points, content::list_action_points_for_meeting(db, meeting_id));
  Json action_points = Json::array();
  for (const auto& point : points)
    action_points.push_back(action_point_json(db, point));
  object["actionPoints"] = std::move(action_points);

  object["lineNotes"] = line_notes_json(detail->notes);
  return std::optional<Json>(std::move(object));
}

ToolOutcome get_meeting_entry(database::DbPool& db, const ReadToolContext& context,
                              const Json& args) {
  auto values = read_tool_args(args, "GetMeetingArgs", kGetMeetingFields);
  if (!values) return ToolOutcome::failure(invalid_params(values.error().message));
  auto meeting_id = required_text_arg((*values)[0]);
  if (!meeting_id) return ToolOutcome::failure(invalid_params(meeting_id.error().message));

  auto internal = [](const Error& error) {
    return ToolOutcome::failure(internal_error(error.message));
  };
  const auto not_found = ToolOutcome::success(meeting_not_found_result(*meeting_id));
  auto visible_before = visible(db, context.surface, *meeting_id);
  if (!visible_before) return internal(visible_before.error());
  if (!*visible_before) return not_found;

  auto object = get_meeting_tool(db, context.surface, *meeting_id);
  if (!object) return internal(object.error());
  if (!*object) return not_found;

  // Asked again once the object is built, so that a meeting hidden meanwhile
  // is not handed out.
  auto visible_after = visible(db, context.surface, *meeting_id);
  if (!visible_after) return internal(visible_after.error());
  if (!*visible_after) return not_found;
  return ToolOutcome::success(structured_result(std::move(**object)));
}

} // namespace vorma::app::mcp_server

#include "app/mcp_server/tools/update_meeting.h"

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "app/content/chapters.h"
#include "app/database/invalidation.h"
#include "app/mcp_server/tools/meeting_json.h"
#include "app/mcp_server/tools/tool_args.h"
#include "app/mcp_server/tools/tool_entries.h"
#include "app/meetings/chapter_shift.h"
#include "app/meetings/meeting_access.h"
#include "app/meetings/meeting_edit.h"
#include "app/meetings/meeting_reads.h"
#include "app/text/limits.h"
#include "app/text/unicode.h"
#include "vorma-core/ascii.h"

namespace vorma::app::mcp_server {
namespace {

using content::ChapterRecord;
using database::DbDomain;

constexpr ArgField kFields[] = {{"meeting_id", true}, {"title"},    {"summary"},    {"notes"},
                                {"chapters"},         {"add_tags"}, {"remove_tags"}};
constexpr ArgField kChapterFields[] = {{"timestamp", true}, {"title", true}};

struct UpdateMeetingArgs {
  std::string meeting_id;
  std::optional<std::string> title;
  std::optional<std::string> summary;
  std::optional<std::string> notes;
  std::optional<std::vector<ChapterRecord>> chapters; // as received
  std::optional<std::vector<std::string>> add_tags;
  std::optional<std::vector<std::string>> remove_tags;
};

Result<ChapterRecord> decode_chapter(const Json& value, std::size_t index) {
  const std::string place = fmt::format("chapters[{}]", index);
  VORMA_TRY(refuse_undeclared_args(value, kChapterFields, place));
  VORMA_ASSIGN_OR_RETURN(auto values, read_nested_args(value, place, "ChapterArg", kChapterFields));
  VORMA_ASSIGN_OR_RETURN(auto timestamp, required_text_arg(values[0]));
  VORMA_ASSIGN_OR_RETURN(auto title, required_text_arg(values[1]));
  return ChapterRecord{std::move(timestamp), std::move(title)};
}

Result<UpdateMeetingArgs> decode_args(const Json& args) {
  VORMA_TRY(refuse_undeclared_args(args, kFields));
  VORMA_ASSIGN_OR_RETURN(auto values, read_tool_args(args, "UpdateMeetingArgs", kFields));
  UpdateMeetingArgs decoded;
  VORMA_ASSIGN_OR_RETURN(decoded.meeting_id, required_text_arg(values[0]));
  VORMA_ASSIGN_OR_RETURN(decoded.title, text_arg(values[1]));
  VORMA_ASSIGN_OR_RETURN(decoded.summary, text_arg(values[2]));
  VORMA_ASSIGN_OR_RETURN(decoded.notes, text_arg(values[3]));
  VORMA_ASSIGN_OR_RETURN(auto chapter_list, sequence_arg(values[4]));
  if (chapter_list) {
    std::vector<ChapterRecord> chapters;
    for (std::size_t i = 0; i < chapter_list->size(); ++i) {
      VORMA_ASSIGN_OR_RETURN(auto record, decode_chapter((*chapter_list)[i], i));
      chapters.push_back(std::move(record));
    }
    decoded.chapters = std::move(chapters);
  }
  VORMA_ASSIGN_OR_RETURN(decoded.add_tags, text_list_arg(values[5]));
  VORMA_ASSIGN_OR_RETURN(decoded.remove_tags, text_list_arg(values[6]));
  return decoded;
}

// None when absent; "`{name}` must not be empty." when blank; else trimmed.
Result<std::optional<std::string>> require_nonblank(std::string_view name,
                                                    const std::optional<std::string>& text) {
  if (!text) return std::optional<std::string>();
  const std::string_view trimmed = text::unicode_trim(*text);
  if (text::is_blank(trimmed)) return fail("`{}` must not be empty.", name);
  return std::optional<std::string>(trimmed);
}

// Each time normalised to "HH:MM:SS"; titles as received (the clean-up trims).
Result<std::vector<ChapterRecord>> validate_chapters(const std::vector<ChapterRecord>& chapters) {
  std::vector<ChapterRecord> valid;
  for (const ChapterRecord& chapter : chapters) {
    if (text::unicode_trim(chapter.title).empty())
      return fail("The chapter at {} has no title.", chapter.timestamp);
    const auto seconds = parse_chapter_time(chapter.timestamp);
    if (!seconds)
      return fail("\"{}\" is not a time in the meeting. Use \"MM:SS\" or \"H:MM:SS\" from the "
                  "start.",
                  chapter.timestamp);
    valid.push_back({meetings::format_chapter_time(*seconds), chapter.title});
  }
  return valid;
}

std::optional<std::vector<std::string>> validate_tag_names(const std::vector<std::string>& names) {
  std::vector<std::string> trimmed;
  for (const std::string& name : names) {
    const std::string_view kept = text::unicode_trim(name);
    if (kept.empty()) return std::nullopt;
    trimmed.emplace_back(kept);
  }
  return trimmed;
}

// Tag names clash when equal with ASCII letters folded.
const std::string* first_clash(const std::vector<std::string>& add,
                               const std::vector<std::string>& remove) {
  for (const std::string& added : add)
    for (const std::string& removed : remove)
      if (ascii_lower(added) == ascii_lower(removed)) return &added;
  return nullptr;
}

void add_domains(std::vector<DbDomain>& domains, std::initializer_list<DbDomain> more) {
  for (DbDomain domain : more)
    if (std::find(domains.begin(), domains.end(), domain) == domains.end())
      domains.push_back(domain);
}

Json string_array(const std::vector<std::string>& names) {
  Json array = Json::array();
  for (const std::string& name : names)
    array.push_back(name);
  return array;
}

} // namespace

std::optional<double> parse_chapter_time(std::string_view text) {
  const auto seconds = meetings::read_chapter_clock(text);
  if (!seconds) return std::nullopt;
  return static_cast<double>(*seconds);
}

ToolOutcome update_meeting_entry(database::DbPool& db, const ToolCallContext& context,
                                 const Json& args) {
  auto decoded = decode_args(args);
  if (!decoded) return ToolOutcome::failure(invalid_params(decoded.error().message));
  const UpdateMeetingArgs& request = *decoded;
  const auto refuse = [](std::string message) {
    return ToolOutcome::success(text_tool_result(std::move(message)));
  };

  if (!request.title && !request.summary && !request.notes && !request.chapters &&
      !request.add_tags && !request.remove_tags)
    return refuse("Nothing to change: pass at least one of title, summary, notes, chapters, "
                  "add_tags or remove_tags.");

  meetings::MeetingEdit edit;
  auto title = require_nonblank("title", request.title);
  if (!title) return refuse(title.error().message);
  edit.title = *title;
  auto summary = require_nonblank("summary", request.summary);
  if (!summary) return refuse(summary.error().message);
  edit.summary = *summary;
  edit.notes = request.notes;
  for (auto [field, value] :
       {std::pair{&text::kMeetingTitle, &edit.title}, std::pair{&text::kMeetingNotes, &edit.notes}})
    if (auto checked = text::check_text(*field, *value); !checked)
      return refuse(checked.error().message);
  if (request.chapters) {
    auto valid = validate_chapters(*request.chapters);
    if (!valid) return refuse(valid.error().message);
    edit.chapters = content::clean_chapters(std::move(*valid));
  }
  for (auto [given, names] : {std::pair{&request.add_tags, &edit.add_tags},
                              std::pair{&request.remove_tags, &edit.remove_tags}}) {
    if (!*given) continue;
    auto valid = validate_tag_names(**given);
    if (!valid) return refuse("A tag name is empty.");
    for (const std::string& name : *valid)
      if (auto checked = text::check_text(text::kTagName, name); !checked)
        return refuse(checked.error().message);
    *names = std::move(*valid);
  }
  if (const std::string* clash = first_clash(edit.add_tags, edit.remove_tags))
    return refuse(fmt::format("\"{}\" is in both add_tags and remove_tags.", *clash));

  const auto surface = static_cast<std::uint8_t>(context.surface);
  auto exists = meetings::meeting_editable_by_workspace(db, surface, request.meeting_id);
  if (!exists) return ToolOutcome::failure(internal_error(exists.error().message));
  if (!*exists) return ToolOutcome::success(meeting_not_found_result(request.meeting_id));

  if (edit.summary || edit.chapters) {
    auto meeting = meetings::fetch_meeting(db, request.meeting_id);
    if (!meeting) return ToolOutcome::failure(internal_error(meeting.error().message));
    if (*meeting && (*meeting)->state != "ended")
      return refuse(fmt::format("This meeting is {}, so it has no summary or chapters yet. Put "
                                "notes for it in `notes`.",
                                (*meeting)->state));
  }

  auto outcome = meetings::apply_meeting_edit(db, request.meeting_id, edit);
  if (!outcome) {
    // The edit's own answer for a meeting that went meanwhile.
    if (outcome.error().message == "not found")
      return ToolOutcome::success(meeting_not_found_result(request.meeting_id));
    return ToolOutcome::failure(internal_error(outcome.error().message));
  }

  // The title write reports what it replaced; it changed only when that differs.
  std::optional<meetings::PreviousTitle> title_change;
  if (outcome->previous_title && outcome->previous_title->title != edit.title)
    title_change = outcome->previous_title;
  const bool tags_changed = !outcome->tags_added.empty() || !outcome->tags_removed.empty();

  std::vector<DbDomain> domains;
  if (title_change)
    add_domains(domains, {DbDomain::Meetings, DbDomain::Upcoming, DbDomain::Imports,
                          DbDomain::MeetingChrome});
  if (outcome->notes_changed) add_domains(domains, {DbDomain::MeetingChrome});
  if (tags_changed) add_domains(domains, {DbDomain::Meetings, DbDomain::Upcoming, DbDomain::Tags});
  if (outcome->chapters_changed) add_domains(domains, {DbDomain::Chapters});
  if (outcome->summary_changed) add_domains(domains, {DbDomain::Summary});

  std::vector<std::string> changed;
  if (title_change) changed.push_back("title");
  if (outcome->summary_changed) changed.push_back("summary");
  if (outcome->notes_changed) changed.push_back("notes");
  if (outcome->chapters_changed) changed.push_back("chapters");
  if (tags_changed) changed.push_back("tags");

  Json result = {{"changed", string_array(changed)}, {"meetingId", request.meeting_id}};
  if (edit.chapters) result["chapters"] = chapters_json(*edit.chapters);
  if (!edit.add_tags.empty() || !edit.remove_tags.empty()) {
    result["tagsAdded"] = string_array(outcome->tags_added);
    result["tagsRemoved"] = string_array(outcome->tags_removed);
  }
  if (edit.title) result["title"] = *edit.title;

  std::vector<ToolEffect> effects;
  if (!domains.empty()) effects.push_back(effect::Invalidate{std::move(domains)});
  if (title_change)
    effects.push_back(effect::TitleChanged{request.meeting_id, *edit.title, title_change->title,
                                           title_change->started_at});
  return ToolOutcome::success(structured_result(std::move(result)), std::move(effects));
}

} // namespace vorma::app::mcp_server

// add-note: pins a short note to the transcript line that was being said at
// a moment of a meeting (or to its latest line), signed by the calling client.
#include "app/mcp_server/tools/note_tool.h"

#include <fmt/core.h>

#include "app/content/notes.h"
#include "app/mcp_server/tools/meeting_json.h"
#include "app/mcp_server/tools/tool_args.h"
#include "app/mcp_server/tools/tool_entries.h"
#include "app/mcp_server/tools/update_meeting.h"
#include "app/meetings/meeting_access.h"
#include "app/text/limits.h"
#include "app/text/unicode.h"
#include "vorma-core/clock.h"
#include "vorma-core/ids.h"

namespace vorma::app::mcp_server {
namespace {

constexpr ArgField kFields[] = {{"meeting_id", true}, {"text", true}, {"at"}};
constexpr std::size_t kNoteCharLimit = 1000;
constexpr std::string_view kDefaultAuthor = "An app";
constexpr std::string_view kRemoteSuffix = "(remote)";

struct KnownClient {
  std::string_view name; // lower case
  std::string_view label;
};
constexpr KnownClient kKnownClients[] = {
    {"codex", "Codex"},
    {"codex-mcp-client", "Codex"},
    {"lmstudio", "LM Studio"},
    {"lm-studio", "LM Studio"},
    {"claude-ai", "Claude Desktop"},
    {"claude-desktop", "Claude Desktop"},
    {"claude-code", "Claude Code"},
};

// The label of a name, empty when nothing is left of it.
std::string label_of(std::string_view name) {
  const std::string_view trimmed = text::unicode_trim(name);
  if (trimmed.ends_with(kRemoteSuffix)) {
    const std::string inner = label_of(trimmed.substr(0, trimmed.size() - kRemoteSuffix.size()));
    return (inner.empty() ? std::string(kDefaultAuthor) : inner) + " " + std::string(kRemoteSuffix);
  }
  const std::string lowered = text::unicode_lower(trimmed);
  for (const KnownClient& known : kKnownClients)
    if (lowered == known.name) return std::string(known.label);
  return std::string(trimmed);
}

} // namespace

std::string client_label(const std::optional<std::string>& client_name) {
  std::string label = client_name ? label_of(*client_name) : std::string();
  if (label.empty()) return std::string(kDefaultAuthor);
  return label;
}

ToolOutcome add_note_entry(database::DbPool& db, const ToolCallContext& context, const Json& args) {
  auto values = read_tool_args(args, "AddNoteArgs", kFields);
  if (!values) return ToolOutcome::failure(invalid_params(values.error().message));
  auto meeting_id = required_text_arg((*values)[0]);
  if (!meeting_id) return ToolOutcome::failure(invalid_params(meeting_id.error().message));
  auto note_text = required_text_arg((*values)[1]);
  if (!note_text) return ToolOutcome::failure(invalid_params(note_text.error().message));
  auto at = text_arg((*values)[2]);
  if (!at) return ToolOutcome::failure(invalid_params(at.error().message));
  const auto refuse = [](std::string message) {
    return ToolOutcome::success(text_tool_result(std::move(message)));
  };

  const std::string_view text = text::unicode_trim(*note_text);
  // A note of only zero-width or format characters shows as nothing beside its line.
  if (text::is_blank(text)) return refuse("The note is empty.");
  if (const std::size_t length = text::unicode_length(text); length > kNoteCharLimit)
    return refuse(fmt::format("That note is {} characters. Notes are a sentence or two about one "
                              "moment, at most {} characters. Shorten it, or split it into notes "
                              "on the moments it covers.",
                              length, kNoteCharLimit));

  const auto surface = static_cast<std::uint8_t>(context.surface);
  auto exists = meetings::meeting_editable_by_workspace(db, surface, *meeting_id);
  if (!exists) return ToolOutcome::failure(internal_error(exists.error().message));
  if (!*exists) return refuse(fmt::format("No meeting with id {}.", *meeting_id));

  std::optional<double> time;
  if (*at) {
    time = parse_chapter_time(**at);
    if (!time)
      return refuse(fmt::format("\"{}\" is not a time in the meeting. Use \"MM:SS\" or "
                                "\"H:MM:SS\" from the start, as the transcript shows it.",
                                **at));
  }

  auto line = content::find_note_line(db, *meeting_id, time);
  if (!line) return ToolOutcome::failure(internal_error(line.error().message));
  if (!*line)
    return refuse("This meeting has no transcript yet. Try again once a line has been said.");

  const double now = now_seconds();
  const content::NoteRecord note{.id = new_uuid_v4(),
                                 .meeting_id = *meeting_id,
                                 .segment_id = (*line)->id,
                                 .text = std::string(text),
                                 .start_time = (*line)->start_time,
                                 .created_at = now,
                                 .updated_at = now,
                                 .author = client_label(context.client_name)};
  if (auto inserted = content::insert_note(db, note); !inserted)
    return ToolOutcome::failure(internal_error(inserted.error().message));

  Json result = {{"at", recording_offset_text((*line)->start_time)},
                 {"line", (*line)->text},
                 {"meetingId", *meeting_id},
                 {"noteId", note.id}};
  return ToolOutcome::success(structured_result(std::move(result)),
                              {effect::Invalidate{{database::DbDomain::MeetingChrome}}});
}

} // namespace vorma::app::mcp_server

// edit-action-point: adds, changes or removes one action point. `action`
// picks what the call does; a fixed table says which other arguments each
// action takes and needs, so a stray or missing one is named in the answer.
#include <array>
#include <string>

#include <fmt/core.h>

#include "app/content/action_points.h"
#include "app/mcp_server/tools/meeting_json.h"
#include "app/mcp_server/tools/tool_args.h"
#include "app/mcp_server/tools/tool_entries.h"
#include "app/meetings/meeting_access.h"
#include "app/text/limits.h"
#include "app/text/unicode.h"

namespace vorma::app::mcp_server {
namespace {

// The order matters: decode_args reads values[0] to values[6] by position in this list, arguments
// sent as an array follow it, and the answer to an unknown name lists the fields this way. Put a
// new field at the end, or renumber the reads.
constexpr ArgField kFields[] = {{"action", true},  {"meeting_id"}, {"id"},
                                {"description"},   {"status"},     {"assignee_speaker_id"},
                                {"clear_assignee"}};
// Each name needs a row in kRules, since admission_refusal relies on finding one. The answer to an
// unknown action lists them in this order.
constexpr std::string_view kActions[] = {"add", "change", "remove"};

// The optional fields in the order the admission checks them.
enum Field { MeetingId, Id, Description, Status, Assignee, ClearAssignee, kFieldCount };
// Indexed by Field, as is ActionRule::takes, so all three must keep one order: Status is 3, which
// gives "status" here and the fourth flag there.
constexpr std::array<std::string_view, kFieldCount> kFieldNames = {
    "meeting_id", "id", "description", "status", "assignee_speaker_id", "clear_assignee"};

// What one action accepts and what it can't do without. Anything in `needs` must also be true in
// `takes`, or the action would refuse its own required field.
struct ActionRule {
  std::string_view action;
  std::array<bool, kFieldCount> takes;
  std::vector<Field> needs; // in the table's order
};

// Read the flags in the order of Field: "add" takes meeting_id, description and
// assignee_speaker_id, so a `status` given with it is refused. "change" takes everything except
// meeting_id.
const ActionRule kRules[] = {
    {"add", {true, false, true, false, true, false}, {MeetingId, Description}},
    {"change", {false, true, true, true, true, true}, {Id}},
    {"remove", {false, true, false, false, false, false}, {Id}},
};

struct EditActionPointArgs {
  std::string action;
  std::optional<std::string> meeting_id;
  std::optional<std::string> id;
  std::optional<std::string> description;
  std::optional<std::string> status;
  std::optional<std::string> assignee_speaker_id;
  bool clear_assignee = false; // false counts as absent

  // Lets the table be checked in a loop over Field. clear_assignee goes by its value, so
  // `"clear_assignee": false` on a "remove" isn't a stray argument.
  bool present(Field field) const {
    switch (field) {
    case MeetingId: return meeting_id.has_value();
    case Id: return id.has_value();
    case Description: return description.has_value();
    case Status: return status.has_value();
    case Assignee: return assignee_speaker_id.has_value();
    case ClearAssignee: return clear_assignee;
    default: return false;
    }
  }
};

Result<EditActionPointArgs> decode_args(const Json& args) {
  // Unknown names are refused before any value is looked at, so a misspelt `meetingId` is named as
  // such and not reported as a missing meeting_id.
  VORMA_TRY(refuse_undeclared_args(args, kFields));
  VORMA_ASSIGN_OR_RETURN(auto values, read_tool_args(args, "EditActionPointArgs", kFields));
  EditActionPointArgs decoded;
  // An action outside kActions fails here; one that is absent comes back empty and is refused on
  // the next line.
  VORMA_ASSIGN_OR_RETURN(auto action, choice_arg(values[0], kActions));
  if (!action) return fail("missing field `action`");
  decoded.action = std::move(*action);
  VORMA_ASSIGN_OR_RETURN(decoded.meeting_id, text_arg(values[1]));
  VORMA_ASSIGN_OR_RETURN(decoded.id, text_arg(values[2]));
  VORMA_ASSIGN_OR_RETURN(decoded.description, text_arg(values[3]));
  VORMA_ASSIGN_OR_RETURN(decoded.status, text_arg(values[4]));
  VORMA_ASSIGN_OR_RETURN(decoded.assignee_speaker_id, text_arg(values[5]));
  VORMA_ASSIGN_OR_RETURN(auto clear, flag_arg(values[6]));
  decoded.clear_assignee = clear.value_or(false);
  return decoded;
}

// The first sentence that refuses the arguments before anything is read.
std::optional<std::string> admission_refusal(const EditActionPointArgs& args) {
  // Doesn't stay null: decode_args lets only the names in kActions through, and each has its row.
  const ActionRule* rule = nullptr;
  for (const ActionRule& candidate : kRules)
    if (candidate.action == args.action) rule = &candidate;
  // Stray arguments are reported before missing ones: "add" with an `id` and no description is
  // told about `id` first.
  for (int field = 0; field < kFieldCount; ++field)
    if (args.present(Field(field)) && !rule->takes[field])
      return fmt::format("\"{}\" doesn't take `{}`.", args.action, kFieldNames[field]);
  for (Field field : rule->needs)
    if (!args.present(field))
      return fmt::format("\"{}\" needs `{}`.", args.action, kFieldNames[field]);
  // Only "change" gets here with both, as the other two actions don't take clear_assignee.
  if (args.assignee_speaker_id && args.clear_assignee)
    return "Pass assignee_speaker_id or clear_assignee, not both.";
  // Catches text that trims to nothing, such as three spaces. A lone zero-width space gets past
  // this and is refused by the text check below.
  if (args.description && text::unicode_trim(*args.description).empty())
    return "`description` must not be empty.";
  if (auto checked = text::check_text(text::kActionPoint, args.description); !checked)
    return checked.error().message;
  // Without this, a "change" with just an id, or with clear_assignee false, would go on as an
  // update that alters nothing.
  if (!args.description && args.action == "change" && !args.status && !args.assignee_speaker_id &&
      !args.clear_assignee)
    return "Nothing to change: pass description, status, assignee_speaker_id or clear_assignee.";
  return std::nullopt;
}

// Absent stays absent, so a change without a description hands none on.
std::optional<std::string> trimmed(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string(text::unicode_trim(*text));
}

} // namespace

// Bad argument shapes and failed reads or inserts are failures of the call. Refusals the caller
// can act on, such as a stray field or an unknown id, are successful outcomes that carry a
// sentence. Effects go along only when something was written.
ToolOutcome edit_action_point_entry(database::DbPool& db, const ToolCallContext& context,
                                    const Json& args) {
  auto decoded = decode_args(args);
  if (!decoded) return ToolOutcome::failure(invalid_params(decoded.error().message));
  const EditActionPointArgs& request = *decoded;
  if (auto refusal = admission_refusal(request))
    return ToolOutcome::success(text_tool_result(std::move(*refusal)));

  const auto surface = static_cast<std::uint8_t>(context.surface);
  // True for "change" and "remove", which need an id, and false for "add", which doesn't take one.
  if (request.id) {
    // The same sentence serves a point that doesn't exist and one whose meeting this surface may
    // not edit, so the answer doesn't give away that a hidden point is there.
    const std::string not_found = fmt::format("Action point {} not found", *request.id);
    // Two layers: the outer result fails when the query does, and the inner one is empty when no
    // row has this id.
    auto point = content::fetch_action_point(db, *request.id);
    if (!point) return ToolOutcome::failure(internal_error(point.error().message));
    if (!*point) return ToolOutcome::success(text_tool_result(not_found));
    auto editable =
        meetings::meeting_editable_by_workspace(db, surface, (*point)->source_meeting_id);
    if (!editable) return ToolOutcome::failure(internal_error(editable.error().message));
    if (!*editable) return ToolOutcome::success(text_tool_result(not_found));
  }

  // Built once for all three actions and moved out by whichever succeeds; the early returns below
  // leave it behind.
  std::vector<ToolEffect> effects = {effect::Invalidate{{database::DbDomain::ActionPoints}}};
  if (request.action == "remove") {
    if (auto removed = content::delete_action_point(db, *request.id); !removed)
      return ToolOutcome::success(text_tool_result(removed.error().message));
    return ToolOutcome::success(structured_result({{"removed", *request.id}}), std::move(effects));
  }

  if (request.action == "add") {
    // Safe to dereference: the table requires meeting_id for "add", and the description used below
    // as well.
    auto editable = meetings::meeting_editable_by_workspace(db, surface, *request.meeting_id);
    if (!editable) return ToolOutcome::failure(internal_error(editable.error().message));
    if (!*editable) return ToolOutcome::success(meeting_not_found_result(*request.meeting_id));
    const content::NewActionPoint point{.description = *trimmed(request.description),
                                        .created_by = "user",
                                        .assignee_speaker_id = request.assignee_speaker_id,
                                        .assignee_name_raw = std::nullopt};
    auto id = content::insert_action_point(db, *request.meeting_id, point);
    if (!id) return ToolOutcome::failure(internal_error(id.error().message));
    // Read back so that the answer shows the row as stored, including values that weren't in the
    // request, such as its status.
    auto stored = content::fetch_action_point(db, *id);
    if (!stored) return ToolOutcome::failure(internal_error(stored.error().message));
    if (!*stored) return ToolOutcome::failure(internal_error("Action point vanished after insert"));
    return ToolOutcome::success(structured_result(action_point_json(db, **stored)),
                                std::move(effects));
  }

  // Only "change" is left at this point. Its absent fields are passed on as absent, and the
  // description is trimmed as it is for "add".
  const content::ActionPointChange change{.description = trimmed(request.description),
                                          .status = request.status,
                                          .assignee_speaker_id = request.assignee_speaker_id,
                                          .clear_assignee = request.clear_assignee};
  auto changed = content::update_action_point(db, *request.id, change);
  if (!changed) return ToolOutcome::success(text_tool_result(changed.error().message));
  return ToolOutcome::success(structured_result(action_point_json(db, *changed)),
                              std::move(effects));
}

} // namespace vorma::app::mcp_server

#include "app/export/file_commands.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/content/action_points.h"
#include "app/export/actions/runner.h"
#include "app/export/document.h"
#include "app/export/template.h"
#include "app/export/tracker.h"
#include "app/frame/blocking.h"
#include "app/frame/chooser.h"
#include "app/frame/state.h"
#include "app/settings/store.h"
#include "app/speaker/store/participants.h"
#include "app/webhook/sender.h"
#include "platform/shell/opener.h"
#include "platform/shell/shell.h"
#include "vorma-core/log.h"
#include "vorma-core/utf8.h"

namespace vorma::app::exports {
namespace {

constexpr const char* kTarget = "vorma_app::export::commands";

enum class FileAction { Reveal, Open };

// Only a path this process saved moments ago, that still exists, reaches the
// opener: the front end cannot point it at anything else.
CommandResult show_recent_export(CommandContext& call, FileAction action) {
  VORMA_ASSIGN_OR_RETURN(auto path, call.arg<std::string>("filePath"));
  const bool reveal = action == FileAction::Reveal;
  if (!recent_exports(call.app()).is_recent(path))
    return fail(reveal ? "Path not in recent exports; refusing to reveal"
                       : "Path not in recent exports; refusing to open");
  VORMA_ASSIGN_OR_RETURN(auto exists, run_blocking<bool>(call.app(), [path]() -> Result<bool> {
                           std::error_code ec;
                           const auto status = std::filesystem::status(path, ec);
                           return !ec && std::filesystem::exists(status);
                         }));
  if (!exists) return fail("File does not exist: {}", path);
  if (reveal && path.find('"') != std::string::npos)
    return fail("Refusing to reveal a path containing a quote");

  std::shared_ptr<shell::Opener> opener = call.app().managed<shell::Opener>();
  const char* failure = reveal ? "Failed to reveal file: " : "Failed to open file: ";
  VORMA_TRY(run_blocking(call.app(), [opener, path, reveal, failure]() -> Status {
    if (!opener) return fail("{}no file browser is available", failure);
    if (!opener->has_desktop()) return fail("{}this session has no display", failure);
    Status started = reveal ? opener->reveal_file(path) : opener->open_file(path);
    if (!started) return fail("{}{}", failure, started.error().message);
    return {};
  }));
  return OrderedJson(nullptr);
}

// The action-point lines of one meeting, nothing when it has none. Blocking.
Result<std::optional<std::string>> action_points_markdown(database::DbPool& pool,
                                                          const std::string& meeting_id) {
  VORMA_ASSIGN_OR_RETURN(auto points, content::list_action_points_for_meeting(pool, meeting_id));
  if (points.empty()) return std::optional<std::string>();
  VORMA_ASSIGN_OR_RETURN(auto participants,
                         speaker::store::list_meeting_participants(pool, meeting_id));
  std::map<std::string, std::string> labels;
  for (const auto& participant : participants)
    if (participant.label) labels.emplace(participant.id, *participant.label);
  std::string text;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i > 0) text += '\n';
    text += action_point_line(points[i], labels);
  }
  return std::optional<std::string>(std::move(text));
}

} // namespace

void pick_directory(AppHandle& app, CommandReply reply) {
  shell::OpenFileDialog dialog; // no title, no starting folder
  answer_after_chooser(app, dialog, shell::ChooserKind::Folder, std::move(reply),
                       [](const shell::ChosenPaths& chosen) -> CommandResult {
                         if (!chosen) {
                           log::warn(kTarget, "Folder picker failed: {}", chosen.error().message);
                           return OrderedJson(nullptr);
                         }
                         if (chosen->empty() || chosen->front().empty())
                           return OrderedJson(nullptr);
                         return OrderedJson(to_valid_utf8(chosen->front().native()));
                       });
}

bool can_show_exports(AppHandle& app) {
  std::shared_ptr<shell::Opener> opener = app.managed<shell::Opener>();
  return opener && opener->has_desktop();
}

CommandResult export_reveal_file_command(CommandContext& call) {
  return show_recent_export(call, FileAction::Reveal);
}

CommandResult export_open_file_command(CommandContext& call) {
  return show_recent_export(call, FileAction::Open);
}

void export_pick_directory_command(CommandContext& call, CommandReply reply) {
  pick_directory(call.app(), std::move(reply));
}

CommandResult export_run_action_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto meeting_id, call.arg<std::string>("meetingId"));
  VORMA_ASSIGN_OR_RETURN(auto action_id, call.arg<std::string>("actionId"));
  VORMA_ASSIGN_OR_RETURN(auto state, call.state());
  if (!state->settings) return fail("Settings are not loaded");
  std::shared_ptr<const settings::Settings> snapshot = state->settings->snapshot();
  const settings::PostMeetingAction* action = nullptr;
  for (const auto& candidate : snapshot->post_meeting_actions)
    if (candidate.id == action_id) {
      action = &candidate;
      break;
    }
  if (action == nullptr) return fail("no post-meeting action with id {}", action_id);
  // A disabled action may still be run by hand; an unfinished one may not.
  if (!action_is_configured(*action, webhook::delivery_options(call.app())))
    return fail("this action isn't finished being set up");
  std::optional<ResolvedAction> resolved = resolve_action(*snapshot, *action);
  if (!resolved) return fail("this action isn't finished being set up");
  VORMA_ASSIGN_OR_RETURN(auto pool, call.library());
  ActionResult done = run_action(call.app(), pool, meeting_id, *resolved);
  if (!done) return fail(done.error().message);
  return OrderedJson(nullptr);
}

CommandResult export_action_points_markdown_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto meeting_id, call.arg<std::string>("meetingId"));
  VORMA_ASSIGN_OR_RETURN(auto pool, call.library());
  VORMA_ASSIGN_OR_RETURN(auto text,
                         run_blocking<std::optional<std::string>>(call.app(), [pool, meeting_id] {
                           return action_points_markdown(*pool, meeting_id);
                         }));
  return text ? OrderedJson(*text) : OrderedJson(nullptr);
}

} // namespace vorma::app::exports

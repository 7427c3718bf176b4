#include "app/meetings/delete_commands.h"

#include <exception>
#include <future>

#include "app/audio/session_tag.h"
#include "app/commands/command_context.h"
#include "app/database/invalidation.h"
#include "app/frame/app_handle.h"
#include "app/frame/blocking.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/meetings/meeting_delete.h"
#include "app/meetings/meeting_files.h"
#include "app/session/session.h"
#include "vorma-core/log.h"

namespace vorma::app::meetings {
namespace {
constexpr std::string_view kTarget = "vorma_app::meetings::delete_commands";
} // namespace

std::optional<std::string> delete_refusal(session::SessionRegistry& registry,
                                          std::string_view meeting_id) {
  {
    auto session = registry.lock_session();
    if (session->meeting_id == meeting_id)
      return "Cannot delete a meeting while it is being recorded. Stop the recording first.";
    if (session->starting_slot && session->starting_slot->meeting_id == meeting_id)
      return "Cannot delete a meeting while its recording is starting.";
  }
  if (registry.pending().pending_meeting_id() == meeting_id)
    return "Cannot delete a meeting that is waiting to start recording.";
  return std::nullopt;
}

CommandResult db_delete_meeting_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto id, call.arg<std::string>("id"));
  VORMA_ASSIGN_OR_RETURN(auto state, call.state());
  if (state->session)
    if (auto refused = delete_refusal(*state->session, id)) return fail(*refused);

  std::shared_ptr<database::DbPool> pool = state->db;
  const auto media = state->media_dir;
  const auto audio = state->audio_dir;
  const auto voicerefs = state->voicerefs_dir;
  AppHandle& app = call.app();
  VORMA_TRY(run_blocking(app, [pool, media, audio, voicerefs, meeting = id]() -> Status {
    VORMA_ASSIGN_OR_RETURN(auto shots, fetch_screenshot_ids(*pool, meeting));
    // Audio of the meeting left outside its folder (set aside by a later
    // recording) is marked first, so that no start brings the meeting back.
    if (auto marked = audio::mark_left_audio_deleted(audio, meeting); !marked)
      log::warn(kTarget, "Delete of {}: left audio not marked as deleted: {}", meeting,
                marked.error().message);
    if (auto removed = remove_meeting_files(media, audio, voicerefs, meeting, shots); !removed)
      return removed;
    return delete_meeting(*pool, meeting);
  }));

  if (auto roster = app.managed<MeetingRosterHook>()) roster->forget_meeting_roster(id);
  if (auto cache = app.managed<RowMaybeCacheHook>()) cache->forget_meeting(id);
  drop_unlink_stash(app, id);
  database::emit_db_invalidated(app, {database::DbDomain::Meetings, database::DbDomain::Imports,
                                      database::DbDomain::Upcoming, database::DbDomain::Insights,
                                      database::DbDomain::Summary});
  database::emit_meeting_gone(app, id);
  return OrderedJson(nullptr);
}

void drop_unlink_stash(AppHandle& app, std::string_view meeting_id) {
  if (auto stash = app.managed<UnlinkStashHook>()) stash->drop_unlink_stash(meeting_id);
}

} // namespace vorma::app::meetings

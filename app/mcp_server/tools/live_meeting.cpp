// get-open-meeting (the meeting that matters now: the one being recorded,
// else the one the main window shows) and the entry of the transcript wait.
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/mcp_server/tools/meeting_json.h"
#include "app/mcp_server/tools/tool_entries.h"
#include "app/mcp_server/tools/transcript_wait.h"
#include "app/meetings/meeting_access.h"
#include "app/session/session.h"

namespace vorma::app::mcp_server {
namespace {

Json open_meeting_result(bool live, Json meeting) {
  Json result = Json::object();
  result["appRunning"] = true;
  result["live"] = live;
  result["meeting"] = std::move(meeting);
  return result;
}

// The get-meeting object, null when the meeting is absent or hidden from the
// caller (asked before and after it is built).
Result<Json> visible_meeting(database::DbPool& db, McpSurface surface,
                             const std::string& meeting_id) {
  const auto visible = [&]() -> Result<bool> {
    if (surface == McpSurface::Owner) return true;
    return meetings::meeting_visible_to_workspace(db, static_cast<std::uint8_t>(surface),
                                                  meeting_id);
  };
  VORMA_ASSIGN_OR_RETURN(bool visible_before, visible());
  if (!visible_before) return Json(nullptr);
  VORMA_ASSIGN_OR_RETURN(auto meeting, get_meeting_tool(db, surface, meeting_id));
  VORMA_ASSIGN_OR_RETURN(bool visible_after, visible());
  if (!meeting || !visible_after) return Json(nullptr);
  return std::move(*meeting);
}

TranscriptWaitHooks runtime_wait_hooks(Runtime& runtime, const std::shared_ptr<AppState>& state,
                                       const TranscriptWaitRequest& request,
                                       std::stop_token caller_gone) {
  TranscriptWaitHooks hooks;
  hooks.caller_gone = std::move(caller_gone);
  hooks.preview = state->live_preview;
  hooks.recording_meeting = [session = state->session] {
    return session::active_meeting_id(*session);
  };
  hooks.has_new_lines = [db = state->db, request] { return transcript_wait_check(*db, request); };
  hooks.run_blocking = [&runtime](std::function<void()> task) {
    runtime.spawn_blocking(std::move(task));
  };
  hooks.run_after = [&runtime](std::chrono::milliseconds delay, std::function<void()> task) {
    runtime.run_after(delay, std::move(task));
  };
  return hooks;
}

} // namespace

ToolOutcome get_open_meeting_entry(database::DbPool& db, const ReadToolContext& context,
                                   const Json&) {
  // A recording meeting that cannot be shown is not replaced by the open one.
  const auto& chosen = context.live.active_meeting_id ? context.live.active_meeting_id
                                                      : context.live.viewed_meeting_id;
  if (!chosen) return ToolOutcome::success(structured_result(open_meeting_result(false, nullptr)));
  auto meeting = visible_meeting(db, context.surface, *chosen);
  if (!meeting) return ToolOutcome::failure(internal_error(meeting.error().message));
  const bool live = !meeting->is_null() && context.live.active_meeting_id == *chosen;
  return ToolOutcome::success(structured_result(open_meeting_result(live, std::move(*meeting))));
}

void wait_for_transcript(AppHandle& app, const Json& args, int read_index, McpSurface surface,
                         std::stop_token caller_gone, std::function<void()> done) {
  Runtime& runtime = app.runtime();
  auto state = app.state();
  auto request = transcript_wait_request(args, read_index, surface);
  if (!request || !state || !state->db || !state->session || !state->live_preview) {
    runtime.spawn(std::move(done));
    return;
  }
  start_transcript_wait(*request,
                        runtime_wait_hooks(runtime, state, *request, std::move(caller_gone)),
                        std::move(done));
}

} // namespace vorma::app::mcp_server

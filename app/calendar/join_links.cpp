#include "app/calendar/join_links.h"

#include <memory>
#include <optional>
#include <string>

#include "app/calendar/internal/guarded_step.h"
#include "app/engine/persistence/meeting_start.h"
#include "app/frame/blocking.h"
#include "app/frame/state.h"
#include "app/http/http_client.h"
#include "app/meetings/meeting_join.h"
#include "platform/shell/clipboard.h"
#include "platform/shell/opener.h"

namespace vorma::app::calendar {

Result<std::string> load_join_url(AppHandle& app, std::string_view meeting_id) {
  auto state = app.state();
  if (!state || !state->db) return fail("App state unavailable");
  using Found = std::optional<std::string>;
  VORMA_ASSIGN_OR_RETURN(Found url,
                         run_blocking<Found>(app, [db = state->db, id = std::string(meeting_id)] {
                           return internal::guarded_step("join-url lookup", [&] {
                             return meetings::fetch_meeting_join_context(*db, id);
                           });
                         }));
  if (!url) return fail("Meeting has no join URL");
  return std::move(*url);
}

Status copy_join_link(AppHandle& app, std::string_view meeting_id) {
  VORMA_ASSIGN_OR_RETURN(const std::string url, load_join_url(app, meeting_id));
  auto clipboard = app.managed<shell::Clipboard>();
  if (!clipboard) return fail("The clipboard is not available: this session has no display.");
  return clipboard->write_text(url);
}

bool is_web_address(std::string_view url) {
  // The client's parser takes no default scheme: a bare host and path is not
  // an absolute address.
  const auto parts = http::url_scheme_and_host(url);
  return parts && (parts->scheme == "http" || parts->scheme == "https") && !parts->host.empty();
}

Status open_join_link(AppHandle& app, std::string_view meeting_id) {
  VORMA_ASSIGN_OR_RETURN(const std::string url, load_join_url(app, meeting_id));
  // A stored link comes from calendar invitations anyone can send: only a web
  // address reaches the desktop's handler, never a file or another scheme.
  if (!is_web_address(url)) return fail("Failed to open join URL: not an http or https address");
  auto opener = app.managed<shell::Opener>();
  if (!opener) return fail("Failed to open join URL: no web browser is available");
  if (auto opened = opener->open_url(url); !opened)
    return fail("Failed to open join URL: {}", opened.error().message);
  return {};
}

CommandResult calendar_copy_join_link_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(const auto meeting_id, call.arg<std::string>("meetingId"));
  VORMA_TRY(copy_join_link(call.app(), meeting_id));
  return OrderedJson(nullptr);
}

CommandResult calendar_join_and_record_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(const auto meeting_id, call.arg<std::string>("meetingId"));
  AppHandle& app = call.app();
  // The recording is asked for first, so a meeting without a link still gets
  // its recording; recording control decides about the start on its own terms.
  (void)run_blocking<engine::StartOutcome>(
      app, [&app, meeting_id]() -> Result<engine::StartOutcome> {
        return engine::start_recording_for_meeting(app, meeting_id, engine::StartOrigin::UserJoin);
      });
  VORMA_TRY(open_join_link(app, meeting_id));
  return OrderedJson(nullptr);
}

} // namespace vorma::app::calendar

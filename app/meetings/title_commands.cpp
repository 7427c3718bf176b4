#include "app/meetings/title_commands.h"

#include <exception>
#include <functional>
#include <future>
#include <memory>

#include "app/commands/command_context.h"
#include "app/frame/app_handle.h"
#include "app/frame/blocking.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/meetings/meeting_series.h"
#include "app/meetings/meeting_titles.h"

namespace vorma::app::meetings {
CommandResult db_update_meeting_title_command(CommandContext& call) {
  auto id = call.arg<std::string>("id");
  if (!id) return std::unexpected(id.error());
  auto title = call.arg<std::string>("title");
  if (!title) return std::unexpected(title.error());
  auto state = call.state();
  if (!state) return std::unexpected(state.error());
  auto library = call.library();
  if (!library) return std::unexpected(library.error());
  std::shared_ptr<database::DbPool> pool = *library;
  AppHandle& app = call.app();
  auto previous = run_blocking<std::optional<PreviousTitle>>(app, [pool, id = *id, title = *title] {
    return update_meeting_title(*pool, id, title, TitleKind::Human);
  });
  if (!previous) return std::unexpected(previous.error());
  if (*previous) refresh_exports_after_rename(app, *state, *id, *title, **previous);
  return OrderedJson(nullptr);
}

CommandResult db_fetch_series_history_command(CommandContext& call) {
  auto id = call.arg<std::string>("meetingId");
  if (!id) return std::unexpected(id.error());
  auto library = call.library();
  if (!library) return std::unexpected(library.error());
  std::shared_ptr<database::DbPool> pool = *library;
  auto history = run_blocking<SeriesHistory>(
      call.app(), [pool, id = *id] { return fetch_series_history(*pool, id); });
  if (!history) return std::unexpected(history.error());
  OrderedJson json;
  to_json(json, *history);
  return json;
}

} // namespace vorma::app::meetings

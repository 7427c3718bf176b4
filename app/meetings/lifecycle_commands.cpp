#include "app/meetings/lifecycle_commands.h"

#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/commands/command_context.h"
#include "app/database/invalidation.h"
#include "app/frame/app_handle.h"
#include "app/frame/blocking.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/meetings/meetings_lifecycle.h"
#include "vorma-core/ids.h"

namespace vorma::app::meetings {
CommandResult db_create_manual_meeting_command(CommandContext& call) {
  auto title = call.arg<std::string>("title");
  if (!title) return std::unexpected(title.error());
  auto started_at = call.arg<double>("startedAt");
  if (!started_at) return std::unexpected(started_at.error());
  auto duration = call.optional_arg<double>("durationMinutes");
  if (!duration) return std::unexpected(duration.error());
  auto notes = call.optional_arg<std::string>("notes");
  if (!notes) return std::unexpected(notes.error());
  auto url = call.optional_arg<std::string>("meetingUrl");
  if (!url) return std::unexpected(url.error());
  auto library = call.library();
  if (!library) return std::unexpected(library.error());
  std::shared_ptr<database::DbPool> pool = *library;
  AppHandle& app = call.app();
  auto created = run_blocking<Meeting>(app, [pool, id = new_uuid_v4(), title = std::move(*title),
                                             started_at = *started_at, duration = *duration,
                                             notes = std::move(*notes), url = std::move(*url)] {
    return create_manual_meeting(*pool, id, title, started_at, duration, notes, url);
  });
  if (!created) return std::unexpected(created.error());
  database::emit_db_invalidated(app, {database::DbDomain::Upcoming});
  OrderedJson answer;
  to_json(answer, *created);
  return answer;
}

} // namespace vorma::app::meetings

#include "app/transcript/dictation_commands.h"

#include <memory>
#include <string>

#include "app/commands/command_context.h"
#include "app/database/invalidation.h"
#include "app/frame/app_handle.h"
#include "app/frame/blocking.h"
#include "app/transcript/dictations.h"

namespace vorma::app::transcript {

namespace {

std::shared_ptr<const DictationOrigins> origins_of(const AppHandle& app) {
  if (auto registered = app.managed<DictationOrigins>()) return registered;
  return null_dictation_origins();
}

} // namespace

CommandResult db_list_dictations_command(CommandContext& call) {
  auto pool = call.library();
  if (!pool) return std::unexpected(pool.error());
  auto listed = run_blocking<std::vector<DictationRecord>>(
      call.app(), [pool = *pool, origins = origins_of(call.app())] {
        return list_dictations(*pool, *origins);
      });
  if (!listed) return std::unexpected(listed.error());
  return write_dictation_list_json(*listed);
}

CommandResult db_delete_dictation_command(CommandContext& call) {
  auto id = call.arg<std::string>("id");
  if (!id) return std::unexpected(id.error());
  auto pool = call.library();
  if (!pool) return std::unexpected(pool.error());
  auto done =
      run_blocking(call.app(), [pool = *pool, id = *id] { return delete_dictation(*pool, id); });
  if (!done) return std::unexpected(done.error());
  database::emit_db_invalidated(call.app(), {database::DbDomain::Dictations});
  return OrderedJson(nullptr);
}

CommandResult db_clear_dictations_command(CommandContext& call) {
  auto pool = call.library();
  if (!pool) return std::unexpected(pool.error());
  auto done = run_blocking(call.app(), [pool = *pool] { return clear_dictations(*pool); });
  if (!done) return std::unexpected(done.error());
  database::emit_db_invalidated(call.app(), {database::DbDomain::Dictations});
  return OrderedJson(nullptr);
}

} // namespace vorma::app::transcript

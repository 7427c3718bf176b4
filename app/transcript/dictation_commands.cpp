/*
 * Hands the dictation list, delete and clear operations to run_blocking and turns each result into
 * a JSON answer. The two deletions emit the invalidation only after their statement has succeeded,
 * because VORMA_TRY returns early on an error.
 */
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

// Looked up on each list call, so origins registered later show at the next listing.
std::shared_ptr<const DictationOrigins> origins_of(const AppHandle& app) {
  if (auto registered = app.managed<DictationOrigins>()) return registered;
  return null_dictation_origins();
}

} // namespace

CommandResult db_list_dictations_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto pool, call.library());
  // The origins are resolved before the work is handed over; the captured shared_ptr keeps them
  // alive as long as the lambda exists.
  VORMA_ASSIGN_OR_RETURN(auto listed, run_blocking<std::vector<DictationRecord>>(
                                          call.app(), [pool, origins = origins_of(call.app())] {
                                            return list_dictations(*pool, *origins);
                                          }));
  return write_dictation_list_json(listed);
}

CommandResult db_delete_dictation_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto id, call.arg<std::string>("id"));
  VORMA_ASSIGN_OR_RETURN(auto pool, call.library());
  VORMA_TRY(run_blocking(call.app(), [pool, id] { return delete_dictation(*pool, id); }));
  // Also emitted when no row had the id, since delete_dictation reports success for that.
  database::emit_db_invalidated(call.app(), {database::DbDomain::Dictations});
  return OrderedJson(nullptr);
}

CommandResult db_clear_dictations_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto pool, call.library());
  VORMA_TRY(run_blocking(call.app(), [pool] { return clear_dictations(*pool); }));
  database::emit_db_invalidated(call.app(), {database::DbDomain::Dictations});
  return OrderedJson(nullptr);
}

} // namespace vorma::app::transcript

/*
 * Loads unfinished join and companion tasks from the database and passes them on: join tasks one
 * at a time to finish_join_task, companion tasks as one list to check_companions.
 */
#include "app/sync/group/group_tasks.h"

#include "app/database/pool.h"
#include "app/sync/engine/sync_engine.h"
#include "app/sync/group/companions.h"
#include "app/sync/group/join_group.h"
#include "app/sync/group/join_task.h"
#include "app/sync/store/sync_db_error.h"

namespace vorma::app::sync {

namespace {

// Holds the writer only for the read. It is released on return, before run_join_tasks reaches
// finish_join_task, which locks the writer again for its own transaction.
std::expected<std::vector<JoinTask>, std::string> stored_tasks(SyncEngine& engine,
                                                               std::string_view prefix) {
  auto writer = engine.db->lock_writer();
  if (!writer) return sync_db_failure("read join tasks", writer.error());
  return read_join_tasks(writer->connection(), prefix);
}

} // namespace

std::expected<void, std::string> run_join_tasks(SyncEngine& engine, TickReport& report,
                                                std::uint64_t now_ms) {
  VORMA_ASSIGN_OR_RETURN(auto tasks, stored_tasks(engine, kJoinPrefix));
  for (const JoinTask& task : tasks) {
    auto finished = finish_join_task(engine, task, now_ms);
    // A fork comes back as a successful value, not as an error, so without the second test it
    // would go unreported.
    if (!finished)
      report.problems.push_back(std::move(finished.error()));
    else if (finished->kind == RosterOutcome::Kind::Forked)
      report.problems.push_back(std::string(kRosterForkSentence));
  }
  return {};
}

std::expected<void, std::string> run_companion_tasks(SyncEngine& engine, TickReport&,
                                                     std::uint64_t now_ms) {
  VORMA_ASSIGN_OR_RETURN(auto tasks, stored_tasks(engine, kCompanionPrefix));
  // The list is handed over even when it is empty.
  VORMA_TRY(check_companions(engine, now_ms, tasks));
  return {};
}

} // namespace vorma::app::sync

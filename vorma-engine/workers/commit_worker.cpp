#include "vorma-engine/workers/commit_worker.h"

namespace vorma::engine {

Result<CommitWorker> spawn_commit_worker(CommitModels, Lane, std::shared_ptr<TentativeHost>,
                                         std::shared_ptr<metrics::SessionMetrics>) {
  return fail("commit worker not built yet");
}

} // namespace vorma::engine

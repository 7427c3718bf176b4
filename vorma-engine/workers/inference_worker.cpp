#include "vorma-engine/workers/inference_worker.h"

namespace vorma::engine {

Result<InferenceWorker> spawn_inference_worker(Pipeline, Lane, std::shared_ptr<TentativeHost>,
                                               std::shared_ptr<metrics::SessionMetrics>,
                                               channel::Sender<QueuedCommit>,
                                               InferenceWorkerOptions) {
  return fail("inference worker not built yet");
}

} // namespace vorma::engine

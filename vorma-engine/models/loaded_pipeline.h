// What the live engine runs after a load: both lanes' inference workers (their
// channel senders are the engine's lane sinks) and both commit workers.
//
//   host.install_pipeline(LoadedPipeline{std::move(mic), std::move(sys),
//                                        std::move(mic_commit), std::move(sys_commit), tier});
#pragma once

#include "vorma-engine/workers/commit_worker.h"
#include "vorma-engine/workers/inference_worker.h"
#include "vorma-inference/asr_variant.h"

namespace vorma::engine {

struct LoadedPipeline {
  InferenceWorker mic;
  InferenceWorker sys;
  CommitWorker mic_commit;
  CommitWorker sys_commit;
  inference::AsrVariant tier = inference::AsrVariant::V2;

  LoadedPipeline(InferenceWorker mic_worker, InferenceWorker sys_worker, CommitWorker mic_committer,
                 CommitWorker sys_committer, inference::AsrVariant loaded_tier);
  LoadedPipeline(LoadedPipeline&&) noexcept = default;
  LoadedPipeline& operator=(LoadedPipeline&&) noexcept;
  // Ends the workers as `end_lane_workers` does.
  ~LoadedPipeline();
};

// Closes the lane channels and then the commit channels, so each worker ends
// once it has drained what it holds, and waits for the threads in the order
// mic and system inference, mic and system commit. Null entries are skipped;
// a worker that ended by a panic is logged.
void end_lane_workers(InferenceWorker* mic, InferenceWorker* sys, CommitWorker* mic_commit,
                      CommitWorker* sys_commit);

} // namespace vorma::engine

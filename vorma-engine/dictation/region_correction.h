// Batch correction of dictated regions, the body of the "dictation-batch"
// thread: each region's audio through the batch recogniser and the vocabulary
// boost it was submitted with, unless a transcript-choice rule keeps the
// streaming preview. One region at a time, in submission order; the listening
// thread never waits for it.
//
//   auto [jobs_tx, jobs_rx] = channel::make_unbounded<RegionJob>();
//   auto [results_tx, results_rx] = channel::make_unbounded<RegionResult>();
//   auto thread = spawn_dictation_batch(std::move(jobs_rx), std::move(results_tx),
//                                       inference::clone_model_handles(batch));
#pragma once

#include "vorma-core/channel.h"
#include "vorma-core/error.h"
#include "vorma-core/thread.h"
#include "vorma-engine/dictation/dictation_bundle.h"
#include "vorma-engine/lane/commit_vocab_state.h"
#include "vorma-inference/asr_variant.h"

namespace vorma::engine::dictation {

inline constexpr std::string_view kDictationBatchThread = "dictation-batch";

// What the thread keeps from region to region.
struct RegionCorrector {
  explicit RegionCorrector(inference::BatchHandles handles) : batch(std::move(handles)) {}

  inference::BatchHandles batch;
  // The snapshot the vocabulary state was built from (compared by identity).
  BoosterSnapshot snapshot;
  CommitVocabState vocab;
};

// The corrected text of one region, or none to keep its preview. Never fails:
// a batch error is retried once and then keeps the preview.
RegionResult correct_region(RegionCorrector& corrector, RegionJob job);

// Corrects every job until the jobs queue is disconnected or the results
// receiver is gone.
void correct_dictation_region(channel::Receiver<RegionJob> jobs,
                              channel::Sender<RegionResult> results, inference::BatchHandles batch);

// Starts `correct_dictation_region` on the thread "dictation-batch". Error:
// "Failed to spawn dictation-batch thread: {}". The thread ends once every
// sender of `jobs` is gone, so drop the bundle before joining.
vorma::Result<NamedThread> spawn_dictation_batch(channel::Receiver<RegionJob> jobs,
                                                 channel::Sender<RegionResult> results,
                                                 inference::BatchHandles batch);

} // namespace vorma::engine::dictation

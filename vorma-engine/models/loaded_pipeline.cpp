/*
 * Replacing or destroying a loaded engine set both come down to one shutdown routine, which ends
 * the lanes in two stages. The inference workers lose their senders and are joined first, then the
 * commit workers get the same treatment. A worker that ended by a panic leaves a warning and does
 * not stop the remaining joins.
 */
#include "vorma-engine/models/loaded_pipeline.h"

#include <utility>

#include "vorma-core/log.h"

namespace vorma::engine {

namespace {
constexpr std::string_view kTarget = "vorma_engine::loader";

void join_logged(WorkerThread& thread, std::string_view which) {
  if (auto ended = thread.join(); !ended)
    log::warn(kTarget, "{} worker ended by a panic: {}", which, ended.error().message);
}
} // namespace

LoadedPipeline::LoadedPipeline(InferenceWorker mic_worker, InferenceWorker sys_worker,
                               CommitWorker mic_committer, CommitWorker sys_committer,
                               inference::AsrVariant loaded_tier)
    : mic(std::move(mic_worker)), sys(std::move(sys_worker)), mic_commit(std::move(mic_committer)),
      sys_commit(std::move(sys_committer)), tier(loaded_tier) {}

LoadedPipeline& LoadedPipeline::operator=(LoadedPipeline&& other) noexcept {
  if (this != &other) {
    // The old threads are ended and joined before their handles are overwritten, so two sets never
    // run side by side in this object. The self-check above keeps a self-assignment from shutting
    // down its own workers.
    end_lane_workers(&mic, &sys, &mic_commit, &sys_commit);
    mic = std::move(other.mic);
    sys = std::move(other.sys);
    mic_commit = std::move(other.mic_commit);
    sys_commit = std::move(other.sys_commit);
    tier = other.tier;
  }
  return *this;
}

LoadedPipeline::~LoadedPipeline() { end_lane_workers(&mic, &sys, &mic_commit, &sys_commit); }

void end_lane_workers(InferenceWorker* mic, InferenceWorker* sys, CommitWorker* mic_commit,
                      CommitWorker* sys_commit) {
  // An inference worker holds a sender of its commit channel: it has to end
  // before its commit worker can see that channel close.
  for (auto* lane : {mic, sys})
    if (lane) lane->sender = {};
  // Both lane senders are already dropped here, so the second lane can drain while the first is
  // being joined.
  if (mic) join_logged(mic->thread, "mic audio");
  if (sys) join_logged(sys->thread, "sys audio");
  for (auto* commit : {mic_commit, sys_commit})
    if (commit) commit->sender = {};
  if (mic_commit) join_logged(mic_commit->thread, "mic commit");
  if (sys_commit) join_logged(sys_commit->thread, "sys commit");
}

} // namespace vorma::engine

// The commit worker of a lane: turns each finished utterance into its final
// transcript (batch recognition unless a rule keeps the streaming preview,
// vocabulary rescoring, word timings) and hands it to the host as a committed
// utterance; watches its own cost and switches both live lanes into degrade.
//
//   auto commit = spawn_commit_worker(std::move(models), 0, host, metrics);
//   commit->sender.send(QueuedCommit{std::move(finished), now()});
//   ... drop every sender, then commit->thread.join();
#pragma once

#include <memory>

#include "vorma-core/channel.h"
#include "vorma-core/error.h"
#include "vorma-core/session_metrics.h"
#include "vorma-engine/lane/tentative_tracking.h"
#include "vorma-engine/workers/commit_message.h"
#include "vorma-engine/workers/worker_thread.h"

namespace vorma::engine {

inline constexpr std::string_view kCommitTarget = "vorma_engine::commit";
inline constexpr std::string_view kSegmentTextTarget = "vorma_engine::segment_text";
inline constexpr std::string_view kDegradeTarget = "vorma_engine::degrade";

struct CommitWorker {
  // The queue's sending half (bounded, kCommitChannelCapacity); dropping every
  // copy ends the worker once the queue is drained.
  channel::Sender<QueuedCommit> sender;
  WorkerThread thread;

  CommitWorker() = default;
  CommitWorker(channel::Sender<QueuedCommit> sender_half, WorkerThread handle)
      : sender(std::move(sender_half)), thread(std::move(handle)) {}
  // Members in order: an assignment drops the old sender before it joins the
  // old thread.
  CommitWorker(CommitWorker&&) = default;
  CommitWorker& operator=(CommitWorker&&) = default;
  // Drops the sender first, so that a worker with no other sender can end
  // before it is joined.
  ~CommitWorker() { sender = {}; }
};

// Starts the lane's commit worker ("mic-commit" or "sys-commit"). Fails only
// when the thread cannot start.
Result<CommitWorker> spawn_commit_worker(CommitModels models, Lane lane,
                                         std::shared_ptr<TentativeHost> host,
                                         std::shared_ptr<metrics::SessionMetrics> metrics);

} // namespace vorma::engine

// The inference worker of a lane: owns the lane's pipeline, drains the lane
// channel in order, turns audio into live utterance events and finished
// segments for the commit worker, and answers session starts and stops.
//
//   auto infer = spawn_inference_worker(std::move(pipeline), 0, host, metrics, commit.sender,
//                                       {.asr_degraded = degraded});
//   infer->sender.offer(LaneMessage{AudioBlock{frame, frame_time}, now()});
#pragma once

#include <memory>

#include "vorma-core/channel.h"
#include "vorma-core/error.h"
#include "vorma-core/session_metrics.h"
#include "vorma-engine/lane/pipeline.h"
#include "vorma-engine/lane/tentative_tracking.h"
#include "vorma-engine/workers/commit_message.h"
#include "vorma-engine/workers/lane_message.h"
#include "vorma-engine/workers/worker_thread.h"

namespace vorma::engine {

inline constexpr std::string_view kWorkerTarget = "vorma_engine::worker";

struct InferenceWorker {
  // The lane channel's sending half (bounded, kLaneChannelCapacity): the
  // host's lane sink. Dropping every copy ends the worker once it is drained.
  channel::Sender<LaneMessage> sender;
  WorkerThread thread;

  InferenceWorker() = default;
  InferenceWorker(channel::Sender<LaneMessage> sender_half, WorkerThread handle)
      : sender(std::move(sender_half)), thread(std::move(handle)) {}
  // Members in order: an assignment drops the old sender before it joins the
  // old thread.
  InferenceWorker(InferenceWorker&&) = default;
  InferenceWorker& operator=(InferenceWorker&&) = default;
  // Drops the sender first, so that a worker with no other sender can end
  // before it is joined.
  ~InferenceWorker() { sender = {}; }
};

struct InferenceWorkerOptions {
  // The live lanes' degrade flag, cleared at every session start; null for imports.
  SharedFlag asr_degraded;
  // The monotonic clock of the queue latency and the commit blocking time.
  metrics::MonotonicClock now = std::chrono::steady_clock::now;
};

// Starts the lane's inference worker ("mic-infer" or "sys-infer"). Fails only
// when the thread cannot start.
Result<InferenceWorker> spawn_inference_worker(Pipeline pipeline, Lane lane,
                                               std::shared_ptr<TentativeHost> host,
                                               std::shared_ptr<metrics::SessionMetrics> metrics,
                                               channel::Sender<QueuedCommit> commit,
                                               InferenceWorkerOptions options = {});

} // namespace vorma::engine

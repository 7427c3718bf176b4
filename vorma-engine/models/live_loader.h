// The live model-set load: turns the installed packs of the user's tier into a
// running engine (both lanes' pipelines and workers, the dictation driver) and
// publishes the model set for imports. The engine host runs one pass on a
// thread of its own after raising its load-in-flight flag; the pass lowers it.
//
//   LiveLoader loader{.host = app_loader_host, .metrics = metrics};
//   load_engine_models(loader);   // reports its own failure through the host
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "vorma-core/error.h"
#include "vorma-core/session_metrics.h"
#include "vorma-core/thread.h"
#include "vorma-engine/models/loader_host.h"
#include "vorma-engine/models/shared_model_set.h"
#include "vorma-engine/workers/commit_worker.h"
#include "vorma-engine/workers/inference_worker.h"

namespace vorma::engine {

// The clocks a pass reads: the monotonic one for its phase timings and the
// wall clock for the boot time.
class LoaderClock {
public:
  virtual ~LoaderClock() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
  // Whole seconds since the Unix epoch; 0 before 1970.
  virtual std::uint64_t unix_time_seconds() = 0;
};

LoaderClock& real_loader_clock();

// How a pass starts its long-lived threads; tests replace them.
struct LoaderThreads {
  std::function<Result<NamedThread>(std::string name, std::function<void()> body)> spawn =
      [](std::string name, std::function<void()> body) {
        return NamedThread::spawn(std::move(name), std::move(body));
      };
  std::function<Result<CommitWorker>(CommitModels, Lane, std::shared_ptr<TentativeHost>,
                                     std::shared_ptr<metrics::SessionMetrics>)>
      commit_worker = spawn_commit_worker;
  std::function<Result<InferenceWorker>(Pipeline, Lane, std::shared_ptr<TentativeHost>,
                                        std::shared_ptr<metrics::SessionMetrics>,
                                        channel::Sender<QueuedCommit>, InferenceWorkerOptions)>
      inference_worker = spawn_inference_worker;
};

struct LiveLoader {
  // Outlives every dictation driver it is given.
  LoaderHost& host;
  std::shared_ptr<metrics::SessionMetrics> metrics;
  // The slot the loaded set is published in: the process-wide one by default.
  std::function<ModelLoadGuard()> lock_slot = lock_model_load;
  LoaderClock& clock = real_loader_clock();
  LoaderThreads threads{};
};

// One pass. Any load failure, or a thread that cannot start, is reported once
// through `finalize_restarting_meeting`, installs nothing and lowers the load
// flag; warm-up failures are only logged. A pass that installed its pipeline
// announces readiness when the tier is still the selected one, and otherwise
// lowers the flag and reconciles (a restart when the selected tier's packs are
// installed) without announcing.
void load_engine_models(LiveLoader& loader);

} // namespace vorma::engine

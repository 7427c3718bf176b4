// The engine's lane entry on the capture path: one 10 ms (160 samples) or
// 20 ms (320 samples) block copied and offered to a lane worker's channel,
// which a thread drains as a worker would. Reports the blocks dropped.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/engine/in_process/lane_audio.h"
#include "app/engine/in_process/testing/channel_workers.h"
#include "vorma-core/session_metrics.h"
#include "vorma-core/thread.h"

namespace {

using namespace vorma::app::engine;

void BM_PushLaneAudio(benchmark::State& state) {
  auto pipeline = std::make_shared<PipelineSlot>();
  auto metrics = std::make_shared<vorma::metrics::SessionMetrics>();
  auto workers = testing::install_channel_workers(*pipeline);
  auto drain = vorma::NamedThread::spawn("bench-drain", [&] {
    while (workers.mic.recv()) {
    }
  });
  if (!drain) {
    state.SkipWithError("drain thread did not start");
    return;
  }
  LaneAudio lanes(pipeline, metrics, [] { return std::uint64_t{0}; }, {});
  const std::vector<float> block(static_cast<std::size_t>(state.range(0)), 0.1f);
  std::uint64_t frame_time = 0;
  for (auto _ : state) {
    auto pushed = lanes.push_lane_audio(Lane::Mic, block, frame_time++);
    benchmark::DoNotOptimize(pushed);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["dropped"] =
      static_cast<double>(metrics->stage_drops(vorma::metrics::Stage::MicWorker));
  *pipeline->lock() = std::nullopt; // closes the lane channel: the drain ends
  drain->join();
}
BENCHMARK(BM_PushLaneAudio)->Arg(160)->Arg(320);

} // namespace

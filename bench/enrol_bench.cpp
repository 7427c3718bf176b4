// Automatic enrolment's planning of one locked channel: screening, the cubic
// average-linkage clustering and the dominance vote over 400 candidates (the
// cap), then the whole channel plan with its library reads and clip cuts. A
// channel of 1,000 lines shows the cost of the overflow beyond the cap.
//
// Each line has a 192-value embedding: 80 % one voice, 20 % another, with
// enough spread that a voice's lines lie about 0.2 apart.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "app/database/pool.h"
#include "app/speaker/clip_extractor.h"
#include "app/speaker/voice_refs/auto_enrol_planner.h"
#include "app/speaker/voice_refs/candidate_screen.h"
#include "app/speaker/voice_refs/enrol_cluster.h"
#include "app/transcript/segments.h"
#include "bench/bench_library.h"
#include "vorma-core/testing/temp_dir.h"
#include "vorma-inference/embedding.h"

namespace {

using namespace vorma::app;
using namespace vorma::app::speaker;

constexpr int kDimensions = 192;
const std::string kSpeaker = vorma::bench::fixture_id(1, 1);
const std::string kMeeting = vorma::bench::fixture_id(2, 1);

std::vector<float> unit(std::mt19937& rng) {
  std::normal_distribution<float> normal(0.0f, 1.0f);
  std::vector<float> v(kDimensions);
  float norm = 0;
  for (float& x : v) {
    x = normal(rng);
    norm += x * x;
  }
  for (float& x : v)
    x /= std::sqrt(norm);
  return v;
}

std::vector<transcript::Segment> channel_lines(int count) {
  std::mt19937 rng(7);
  const std::vector<float> voices[2] = {unit(rng), unit(rng)};
  std::normal_distribution<float> spread(0.0f, 0.5f / std::sqrt(float(kDimensions)));
  std::uniform_real_distribution<double> seconds(7.0, 14.0);
  std::vector<transcript::Segment> lines;
  double at = 0;
  for (int i = 0; i < count; ++i) {
    std::vector<float> e = voices[i % 5 == 4 ? 1 : 0];
    for (float& x : e)
      x += spread(rng);
    transcript::Segment s;
    s.id = vorma::bench::fixture_id(3, static_cast<std::uint64_t>(i));
    s.meeting_id = kMeeting;
    s.speaker_id = kSpeaker;
    s.source = "system";
    s.start_time = at;
    s.end_time = at + seconds(rng);
    s.embedding = vorma::inference::embedding_to_blob(e);
    at = s.end_time + 1;
    lines.push_back(std::move(s));
  }
  return lines;
}

void BM_ScreenClusterDominance(benchmark::State& state) {
  const auto lines = channel_lines(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    ScreenedCandidates screened = screen_candidates(lines, "system", kSpeaker, 0);
    const DistanceMatrix distances(screened.candidates);
    const auto clusters = cluster_candidates(distances);
    Dominance top =
        dominant_cluster(clusters, distances, screened.candidates, screened.overflow, "system");
    benchmark::DoNotOptimize(top);
  }
}
BENCHMARK(BM_ScreenClusterDominance)->Arg(400)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_PlanChannel(benchmark::State& state) {
  vorma::testing::TempFolder dir("vorma-enrol-bench");
  auto opened = database::open_library_database(dir.path());
  vorma::bench::check_result(opened, "open library");
  auto pool = *opened;
  {
    auto writer = pool->lock_writer();
    vorma::bench::check_result(writer, "lock writer");
    vorma::bench::check((*writer)->execute(fmt::format(
                            "INSERT INTO speaker (id, label) VALUES ('{}', 'Ann')", kSpeaker)),
                        "insert speaker");
  }
  const auto lines = channel_lines(static_cast<int>(state.range(0)));
  const ClipExtractor audio = [](std::string_view, double start, double end) {
    return std::optional<Clip>(Clip(static_cast<std::size_t>((end - start) * 16000) * 4));
  };
  const EnrolChannel channel[] = {{"system", "system", kSpeaker}};
  std::size_t planned = 0;
  for (auto _ : state) {
    EnrolPlan plan = plan_enrol_channels(*pool, channel, lines, audio, 0);
    planned = plan.refs.size();
    benchmark::DoNotOptimize(plan);
  }
  state.counters["refs"] = static_cast<double>(planned);
}
BENCHMARK(BM_PlanChannel)->Arg(400)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace

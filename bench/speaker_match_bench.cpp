// The live attribution of one line: `match_segment` against a bank of 1,000
// speakers with three 256-float references each, then `match_with_anchors`
// with a context built from 20 anchor rows already read (no database). The
// engine host holds the matcher's lock for the scoring walk; a line must stay
// well under the 20 ms lock-hold warning.
//
// The same line is timed with the log sink off, at info level (the default:
// one verdict line per line, debug lines dropped) and at debug level (one
// line per cached speaker). Info close to off shows that the per-speaker
// debug lines cost nothing unless debug logging is on. The scoring walk alone
// also counts its heap allocations per line: a handful for the verdict, none
// per reference.
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "app/speaker/matcher.h"
#include "app/speaker/matcher_scoring.h"
#include "app/speaker/session_anchors.h"
#include "app/speaker/store/anchors.h"
#include "vorma-core/log.h"
#include "vorma-inference/embedding.h"

// The counting operator new below hands out malloc'd memory; g++ cannot see
// that the matching deletes free it the same way.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<std::size_t> g_allocations{0};
}

void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace vorma::app::speaker;

constexpr int kSpeakers = 1000;
constexpr int kReferences = 3;
constexpr int kDimensions = 256;
constexpr int kAnchorRows = 20;

std::vector<float> random_embedding(std::mt19937& rng) {
  std::normal_distribution<float> normal(0.0f, 1.0f);
  std::vector<float> values(kDimensions);
  for (auto& v : values)
    v = normal(rng);
  return values;
}

std::string uuid_like(int n) { return fmt::format("{:08x}-0000-4000-8000-{:012x}", n, n); }

struct Bank {
  Bank() {
    std::mt19937 rng(7);
    std::vector<CachedSpeaker> entries;
    for (int s = 0; s < kSpeakers; ++s) {
      CachedSpeaker entry{uuid_like(s), {}, fmt::format("Speaker {}", s)};
      for (int r = 0; r < kReferences; ++r)
        entry.references.push_back({r, random_embedding(rng)});
      entries.push_back(std::move(entry));
    }
    // The line's voice is close to one speaker's reference, so the verdict is a match.
    probe = entries[kSpeakers / 2].references[1].embedding;
    std::normal_distribution<float> noise(0.0f, 0.3f);
    for (auto& v : probe)
      v += noise(rng);
    *matcher->lock() = std::move(entries);
    for (int a = 0; a < kAnchorRows; ++a) {
      vorma::app::speaker::store::SessionAnchor row;
      row.segment_id = uuid_like(100000 + a);
      if (a % 4 != 3) row.speaker_id = uuid_like(a % 5);
      row.label = row.speaker_id ? std::optional<std::string>("Anchor") : std::nullopt;
      row.embedding = vorma::inference::embedding_to_blob(random_embedding(rng));
      row.start_time = 10.0 * a;
      row.strong = a % 2 == 0;
      anchors.push_back(std::move(row));
    }
  }
  std::shared_ptr<SpeakerMatcher> matcher = std::make_shared<SpeakerMatcher>();
  std::vector<float> probe;
  std::vector<vorma::app::speaker::store::SessionAnchor> anchors;
};

Bank& bank() {
  static Bank b;
  return b;
}

// Keeps every line it is given; formatting is what the figures measure.
struct DiscardSink final : vorma::log::Sink {
  bool enabled(vorma::log::Level, std::string_view) const override { return true; }
  void write(const vorma::log::Record& record) override {
    benchmark::DoNotOptimize(record.message.data());
  }
};

void live_line(benchmark::State& state, vorma::log::Level level) {
  Bank& b = bank();
  vorma::log::install_sink(std::make_shared<DiscardSink>(), level);
  for (auto _ : state) {
    const MatchMode mode = mode_for_duration(4.2);
    MatchDecision decision = match_segment(*b.matcher, b.probe, mode);
    SessionAnchors context;
    context.rows = b.anchors;
    decision = match_with_anchors(context, std::move(decision), b.probe, mode);
    benchmark::DoNotOptimize(decision);
  }
  vorma::log::install_sink(nullptr, vorma::log::Level::Off);
  state.counters["refs"] = kSpeakers * kReferences;
}

void BM_LiveLine_LogOff(benchmark::State& state) { live_line(state, vorma::log::Level::Off); }
void BM_LiveLine_InfoLevel(benchmark::State& state) { live_line(state, vorma::log::Level::Info); }
void BM_LiveLine_DebugLevel(benchmark::State& state) { live_line(state, vorma::log::Level::Debug); }
void BM_MatchSegment_Allocations(benchmark::State& state) {
  Bank& b = bank();
  vorma::log::install_sink(std::make_shared<DiscardSink>(), vorma::log::Level::Info);
  std::size_t lines = 0;
  const std::size_t before = g_allocations.load();
  for (auto _ : state) {
    benchmark::DoNotOptimize(match_segment(*b.matcher, b.probe, MatchMode::Normal));
    ++lines;
  }
  const std::size_t allocations = g_allocations.load() - before;
  vorma::log::install_sink(nullptr, vorma::log::Level::Off);
  state.counters["allocs_per_line"] =
      static_cast<double>(allocations) / static_cast<double>(lines ? lines : 1);
}

BENCHMARK(BM_MatchSegment_Allocations)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LiveLine_LogOff)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LiveLine_InfoLevel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LiveLine_DebugLevel)->Unit(benchmark::kMicrosecond);

} // namespace

// The cost of the `engine:event` byte form for the most frequent heavy event:
// a committed utterance with a 256-value embedding and twenty word timings.
// Reports the payload's size and the time per event, for a fresh buffer each
// time (as the emitter writes) and for a reused one (the writing alone).
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/engine/engine_event_json.h"

namespace {

using namespace vorma::engine;

CommittedUtterance heavy_utterance() {
  CommittedUtterance u;
  u.id = "0b6f3c2e-7d1a-4b8e-9f3a-2c5d6e7f8a9b";
  u.source = "system";
  u.state = UtteranceState::Committed;
  std::vector<WordTiming> words;
  double t = 61.32;
  for (int i = 0; i < 20; ++i) {
    std::string word = "word" + std::to_string(i);
    if (!u.text.empty()) u.text += ' ';
    u.text += word;
    words.push_back({std::move(word), t, t + 0.27});
    t += 0.31;
  }
  u.start_time = 61.32;
  u.end_time = t;
  u.speaker = SpeakerMatch{.speaker_id = "5e0c1d7a-3b2f-4c9d-8e1f-6a7b8c9d0e1f",
                           .speaker_label = "Speaker 2",
                           .speaker_color = 4,
                           .kind = SpeakerMatchKind::Matched,
                           .confidence = 0.8731f,
                           .runner_up = RunnerUp{"s-other", std::nullopt, 0.0917f},
                           .match_rule = "margin"};
  std::vector<float> embedding(256);
  std::uint32_t seed = 12345;
  for (float& v : embedding) {
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<float>(static_cast<std::int32_t>(seed)) / 2147483648.0f * 0.2f;
  }
  u.embedding = std::move(embedding);
  u.embedding_window = EmbeddingWindow{.start_sec = 58, .len_sec = 4, .ambiguous = false};
  u.word_timings = std::move(words);
  u.language = "en";
  return u;
}

void BM_UtteranceEventFreshBuffer(benchmark::State& state) {
  const EngineEvent event = heavy_utterance();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string json = vorma::app::engine::engine_event_json(event);
    bytes = json.size();
    benchmark::DoNotOptimize(json.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_UtteranceEventFreshBuffer);

void BM_UtteranceEventReusedBuffer(benchmark::State& state) {
  const EngineEvent event = heavy_utterance();
  std::string json;
  for (auto _ : state) {
    json.clear();
    vorma::app::engine::write_engine_event(json, event);
    benchmark::DoNotOptimize(json.data());
  }
  state.counters["bytes"] = static_cast<double>(json.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * json.size()));
}
BENCHMARK(BM_UtteranceEventReusedBuffer);

} // namespace

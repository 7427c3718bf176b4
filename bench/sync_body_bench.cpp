// Sealing and opening an envelope body of 1, 16 and 64 MiB of change-set
// text: raw DEFLATE at level 1, age for two desktops, the body hash; MB/s of
// payload each way.
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "vorma-sync-core/age/keys.h"
#include "vorma-sync-core/envelope_body.h"

namespace {

using namespace vorma::sync;

// JSON-like lines of transcript text, about as compressible as a change set.
Bytes change_set(std::size_t size) {
  static const char* words[] = {"meeting", "budget", "the", "we", "agreed", "next", "week",
                                "speaker", "action", "item", "follow", "up", "review", "notes"};
  std::mt19937 random(42);
  Bytes out;
  out.reserve(size + 200);
  std::uint64_t line = 0;
  while (out.size() < size) {
    std::string text = "{\"id\":" + std::to_string(line++) + ",\"start_ms\":" +
                       std::to_string(random() % 3600000) + ",\"text\":\"";
    for (int i = 0; i < 12; ++i)
      text += std::string(words[random() % 14]) + " ";
    text += "\"}\n";
    out.insert(out.end(), text.begin(), text.end());
  }
  out.resize(size);
  return out;
}

struct Fixture {
  Key32 mine = age::generate_identity();
  std::vector<Key32> recipients{age::public_key_of(mine), age::public_key_of(age::generate_identity())};
};

void BM_SealBody(benchmark::State& state) {
  const Fixture keys;
  const Bytes payload = change_set(static_cast<std::size_t>(state.range(0)) << 20);
  for (auto _ : state) {
    auto plaintext = encode_body(1, kCodecDeflate, payload);
    auto body = seal_body(*plaintext, keys.recipients);
    benchmark::DoNotOptimize(body_hash(*body));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload.size()));
}
BENCHMARK(BM_SealBody)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenBody(benchmark::State& state) {
  const Fixture keys;
  const Bytes payload = change_set(static_cast<std::size_t>(state.range(0)) << 20);
  const Bytes body = *seal_body(*encode_body(1, kCodecDeflate, payload), keys.recipients);
  EnvelopeHeader header;
  header.body_len = body.size();
  header.body_hash = body_hash(body);
  for (auto _ : state) {
    auto opened = open_envelope_body(header, body, keys.mine, DeviceRole::Desktop);
    if (!opened || opened->payload.size() != payload.size()) {
      state.SkipWithError("the body did not open");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload.size()));
}
BENCHMARK(BM_OpenBody)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

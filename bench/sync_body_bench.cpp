// Sealing and opening an envelope body of 1, 16 and 64 MiB of change-set
// text: raw DEFLATE at level 1, age for two desktops, the body hash; MB/s of
// payload each way. Then a 90 MiB recording streamed each way in pieces,
// with the most bytes any stage held at once, which stays flat. Last, one
// 64 MiB change set the whole way an outbox entry goes to the apply's
// reader, with the most memory either side held beyond its input.
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "app/sync/apply/run_in_pieces.h"
#include "app/sync/engine/upload/envelope_file.h"
#include "app/sync/engine/upload/envelope_seal.h"
#include "vorma-sync-core/testing/opening_fixture.h"

#include "vorma-sync-core/age/file.h"
#include "vorma-sync-core/age/keys.h"
#include "vorma-sync-core/envelope_body.h"
#include "vorma-sync-core/hashing_reader.h"
#include "vorma-sync-core/inflate_reader.h"

// Heap bytes live now and the most since the last reset, kept by the
// replaced operator new and delete below.
std::atomic<std::size_t> g_live_bytes{0};
std::atomic<std::size_t> g_peak_bytes{0};

void* counted_alloc(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (!p) throw std::bad_alloc();
  const std::size_t live = g_live_bytes.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  std::size_t peak = g_peak_bytes.load();
  while (live > peak && !g_peak_bytes.compare_exchange_weak(peak, live)) {
  }
  return p;
}

void counted_free(void* p) noexcept {
  if (!p) return;
  g_live_bytes.fetch_sub(malloc_usable_size(p));
  std::free(p);
}

void* operator new(std::size_t size) { return counted_alloc(size); }
void* operator new[](std::size_t size) { return counted_alloc(size); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }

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

// The decrypting stage of a streamed download: pulls the age file from its
// inner reader a piece at a time and hands out the plaintext.
class AgeOpeningReader final : public ByteReader {
public:
  AgeOpeningReader(ByteReader& inner, const Key32& identity) : inner_(inner), opener_(identity) {}

  ReadResult read(std::span<std::uint8_t> buffer) override {
    while (at_ == plain_.size()) {
      if (done_ || buffer.empty()) return 0;
      plain_.clear();
      at_ = 0;
      ReadResult got = inner_.read(piece_);
      if (!got) return got;
      auto step = *got == 0 ? opener_.finish(plain_) : opener_.write(std::span(piece_).first(*got), plain_);
      if (!step) return std::unexpected(ReadFailure{ReadFailureKind::InvalidData, step.error()});
      done_ = *got == 0;
      most_held_ = std::max(most_held_, plain_.size());
    }
    const std::size_t n = std::min(buffer.size(), plain_.size() - at_);
    std::copy_n(plain_.begin() + static_cast<std::ptrdiff_t>(at_), n, buffer.begin());
    at_ += n;
    return n;
  }

  std::size_t most_held() const { return most_held_; }

private:
  ByteReader& inner_;
  age::Opener opener_;
  Bytes piece_ = Bytes(16 * 1024);
  Bytes plain_;
  std::size_t at_ = 0;
  bool done_ = false;
  std::size_t most_held_ = 0;
};

constexpr std::size_t kRecordingSize = 90u << 20;

// Encoded audio: little to gain from compression, like a phone's recording.
Bytes recording(std::size_t size) {
  std::mt19937 random(90);
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i)
    out[i] = static_cast<std::uint8_t>(random() % 97);
  return out;
}

// The plaintext stream: kind 5, the codec, then the recording as given.
void BM_StreamRecordingOpen(benchmark::State& state) {
  const Fixture keys;
  const std::uint8_t codec = static_cast<std::uint8_t>(state.range(0));
  const Bytes data = recording(kRecordingSize);
  const Bytes body = *seal_body(*encode_body(kKindStagedRecording, codec, data), keys.recipients);
  const Digest32 expected_hash = body_hash(body);
  std::size_t most_held = 0;
  for (auto _ : state) {
    MemoryReader download(body);
    HashingReader hashed(download, body.size());
    AgeOpeningReader plain(hashed, keys.mine);
    std::uint8_t kind_and_codec[2];
    if (plain.read(std::span(kind_and_codec).first(1)) != ReadResult{1} ||
        plain.read(std::span(kind_and_codec).subspan(1)) != ReadResult{1}) {
      state.SkipWithError("no kind and codec");
      return;
    }
    InflateReader inflated(plain);
    ByteReader& content = codec == kCodecDeflate ? static_cast<ByteReader&>(inflated) : plain;
    Bytes chunk(8192);
    std::size_t total = 0;
    while (true) {
      ReadResult got = content.read(chunk);
      if (!got) {
        state.SkipWithError(got.error().text.c_str());
        return;
      }
      if (*got == 0) break;
      total += *got;
      benchmark::DoNotOptimize(chunk.data());
    }
    if (total != data.size() || hashed.digest() != expected_hash) {
      state.SkipWithError("the recording did not stream whole");
      return;
    }
    most_held = std::max(most_held, plain.most_held());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
  state.counters["most_held_KiB"] = static_cast<double>(most_held) / 1024.0;
}
BENCHMARK(BM_StreamRecordingOpen)->Arg(kCodecStored)->Arg(kCodecDeflate)->Unit(benchmark::kMillisecond)->UseRealTime();

// Sealing the stored recording in pieces, each sealed piece handed on at once.
void BM_StreamRecordingSeal(benchmark::State& state) {
  const Fixture keys;
  const Bytes data = recording(kRecordingSize);
  std::size_t most_held = 0;
  for (auto _ : state) {
    Bytes out;
    auto sealer = age::Sealer::start(keys.recipients, out);
    if (!sealer) {
      state.SkipWithError("no sealer");
      return;
    }
    const Bytes kind_and_codec{kKindStagedRecording, kCodecStored};
    sealer->write(kind_and_codec, out);
    std::size_t sealed = 0;
    for (std::size_t at = 0; at < data.size(); at += 16 * 1024) {
      sealer->write(ByteView(data).subspan(at, std::min<std::size_t>(16 * 1024, data.size() - at)), out);
      most_held = std::max(most_held, out.size());
      sealed += out.size();
      out.clear();
    }
    sealer->finish(out);
    sealed += out.size();
    benchmark::DoNotOptimize(sealed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
  state.counters["most_held_KiB"] = static_cast<double>(most_held) / 1024.0;
}
BENCHMARK(BM_StreamRecordingSeal)->Unit(benchmark::kMillisecond)->UseRealTime();

// A line of /proc/self/status such as "VmHWM:", in KiB.
std::size_t status_kib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(field)) return std::stoul(line.substr(field.size()));
  return 0;
}

// The heap held beyond what was live at construction, at its most, counting
// reservations whole; and the resident high-water mark beyond the resident
// size then, which counts only the pages touched.
class PeakSince {
public:
  PeakSince() : base_(g_live_bytes.load()) {
    g_peak_bytes.store(base_);
    std::ofstream("/proc/self/clear_refs") << "5"; // the high-water mark starts again
    resident_base_kib_ = status_kib("VmRSS:");
  }
  double mib() const { return static_cast<double>(g_peak_bytes.load() - base_) / (1 << 20); }
  double resident_mib() const {
    return static_cast<double>(status_kib("VmHWM:") - resident_base_kib_) / 1024.0;
  }

private:
  std::size_t base_;
  std::size_t resident_base_kib_ = 0;
};

// One 64 MiB change set as upload and collect handle it: the outbox entry
// decoded, deflated, sealed for two desktops, written to the outgoing folder
// and read back for posting; then the downloaded envelope opened (its chunks
// on a few threads) into the payload the applier reads. The counters are the
// most heap each side held beyond the entry and the download it was given.
void BM_MessageOutboxToApply(benchmark::State& state) {
  namespace app = vorma::app::sync;
  using vorma::sync::testing::member_a;
  using vorma::sync::testing::member_c;
  using vorma::sync::testing::member_d;
  const Roster roster = vorma::sync::testing::opening_group_with_d();
  const StoredRoster stored{roster};
  const std::vector<EnvelopeRecipient> to{{member_c().record.id, 1}, {member_d().record.id, 1}};
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vorma_sync_body_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const Bytes entry = *encode_body(1, kCodecStored, change_set(kMaxBodyPayload));
  const PartRunner run = [](std::size_t n, const auto& work) { app::run_in_pieces(n, 32, work); };
  double upload_mib = 0, collect_mib = 0, upload_resident_mib = 0, collect_resident_mib = 0;
  for (auto _ : state) {
    app::MessageId id{};
    id.fill(0x5a);
    Bytes download;
    {
      const PeakSince peak;
      auto head = read_body_head(entry);
      auto plain = app::deflate_body(head->kind, ByteView(entry).subspan(2));
      auto sealed = app::seal_envelope({.sender = member_a().identity.keys,
                                        .roster = roster,
                                        .recipients = to,
                                        .plain = *plain,
                                        .sent_at_ms = 1,
                                        .message_id = id});
      auto path = app::write_envelope_file(dir, id, sealed->file);
      auto file = app::read_envelope_file(*path);
      if (!file || *file != sealed->file) {
        state.SkipWithError("the envelope file did not read back");
        return;
      }
      upload_mib = std::max(upload_mib, peak.mib());
      upload_resident_mib = std::max(upload_resident_mib, peak.resident_mib());
      std::filesystem::remove(*path);
      download = std::move(*file);
    }
    {
      const PeakSince peak;
      auto outcome = open_envelope(member_c().identity, stored, download, run);
      const auto* opened = outcome ? std::get_if<Opened>(&*outcome) : nullptr;
      if (!opened || opened->envelope.payload.size() != kMaxBodyPayload) {
        state.SkipWithError("the envelope did not open");
        return;
      }
      collect_mib = std::max(collect_mib, peak.mib());
      collect_resident_mib = std::max(collect_resident_mib, peak.resident_mib());
    }
  }
  std::filesystem::remove_all(dir);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kMaxBodyPayload));
  state.counters["upload_peak_MiB"] = upload_mib;
  state.counters["collect_peak_MiB"] = collect_mib;
  state.counters["upload_resident_MiB"] = upload_resident_mib;
  state.counters["collect_resident_MiB"] = collect_resident_mib;
}
BENCHMARK(BM_MessageOutboxToApply)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

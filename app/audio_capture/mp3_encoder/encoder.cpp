#include "app/audio_capture/mp3_encoder/encoder.h"

#include <exception>
#include <system_error>
#include <utility>

#include "app/audio_capture/mp3_encoder/mixer.h"
#include "vorma-core/clock.h"
#include "vorma-core/log.h"

namespace vorma::app::audio_capture::mp3_encoder {
namespace {

constexpr std::string_view kTarget = "vorma_app::audio_capture";
constexpr std::uint64_t kDropWarnEvery = 100;
constexpr double kTicksPerSecond = 10'000'000.0; // the capture clock's 100 ns units

// The mixer's pieces into the open streams, and each placed block into its
// lane's tail journal.
class StreamTarget final : public MixTarget {
public:
  StreamTarget(EncoderStream& mixed, std::optional<EncoderStream>& mic,
               std::optional<EncoderStream>& system, EncoderSinks& tails)
      : mixed_(mixed), mic_(mic), system_(system), tails_(tails) {}
  void encode(std::span<const float> mixed, std::span<const float> mic,
              std::span<const float> system) override {
    mixed_.feed(mixed);
    if (mic_) mic_->feed(mic);
    if (system_) system_->feed(system);
  }
  void flush_sinks() override {
    mixed_.flush_sinks();
    if (mic_) mic_->flush_sinks();
    if (system_) system_->flush_sinks();
    // After the MP3 files: what a journal forgets is in the files by then.
    for (std::optional<TailJournal>* tail : {&tails_.mic_tail, &tails_.system_tail}) {
      if (!*tail) continue;
      if (Status flushed = (*tail)->flush(); !flushed) {
        log::error(kTarget,
                   "mp3-encoder: write failed for {}: {} — a kill now loses the last "
                   "seconds",
                   (*tail)->path().string(), flushed.error().message);
        (*tail)->remove();
        tail->reset();
      }
    }
  }
  void placed(std::uint8_t source, std::uint64_t start, std::span<const float> samples,
              std::uint64_t frontier) override {
    std::optional<TailJournal>& tail = source == kMicSource ? tails_.mic_tail : tails_.system_tail;
    if (!tail) return;
    tail->append(start, samples);
    tail->release_before(frontier > kTailMarginSamples ? frontier - kTailMarginSamples : 0);
  }

private:
  EncoderStream& mixed_;
  std::optional<EncoderStream>& mic_;
  std::optional<EncoderStream>& system_;
  EncoderSinks& tails_;
};

void remove_tails(EncoderSinks& sinks) {
  for (std::optional<TailJournal>* tail : {&sinks.mic_tail, &sinks.system_tail})
    if (*tail) (*tail)->remove();
}

std::optional<TailJournal> open_tail(const std::filesystem::path& path, double session_start) {
  auto journal = TailJournal::create(path, session_start);
  if (!journal) {
    log::error(kTarget, "mp3-encoder: cannot create {}: {}", path.string(),
               journal.error().message);
    return std::nullopt;
  }
  return std::move(*journal);
}

void drain_without_mix(channel::Receiver<EncoderMessage>& queue) {
  while (auto message = queue.recv()) {
    if (auto* flush = std::get_if<Flush>(&*message)) flush->ack.set_value();
    if (std::holds_alternative<Stop>(*message)) return;
  }
}

std::vector<EncoderSink>
open_sinks(std::initializer_list<std::pair<const std::filesystem::path*, SinkLayout>> paths) {
  std::vector<EncoderSink> sinks;
  for (const auto& [path, layout] : paths) {
    if (!path) continue;
    auto sink = EncoderSink::create(*path, layout);
    if (!sink) {
      log::error(kTarget, "mp3-encoder: cannot create {}: {}", path->string(),
                 sink.error().message);
      continue;
    }
    sinks.push_back(std::move(*sink));
  }
  return sinks;
}

class EncoderWriter final : public Mp3Writer {
public:
  explicit EncoderWriter(std::shared_ptr<Mp3EncoderHandle> handle) : handle_(std::move(handle)) {}
  ~EncoderWriter() override { finish_mp3_encoder(*handle_); }
  void write_mp3_lane(Lane lane, std::span<const float> samples,
                      std::uint64_t frame_time) override {
    feed_mp3_encoder(*handle_, lane == Lane::Mic ? kMicSource : kSystemSource, samples, frame_time);
  }
  bool running() const override { return !handle_->finished.load(); }
  std::optional<std::future<void>> request_flush(std::uint64_t target_sample,
                                                 std::chrono::milliseconds deadline) override {
    return request_mp3_flush(*handle_, target_sample, deadline);
  }
  void finish() override { finish_mp3_encoder(*handle_); }

private:
  std::shared_ptr<Mp3EncoderHandle> handle_;
};

} // namespace

void run_encoder_worker(channel::Receiver<EncoderMessage>& queue, EncoderSinks sinks,
                        std::uint64_t session_start, const CodecOpener& open_codec) {
  std::optional<EncoderStream> mixed = EncoderStream::open(std::move(sinks.mixed), open_codec);
  std::optional<EncoderStream> mic = EncoderStream::open(std::move(sinks.mic), open_codec);
  std::optional<EncoderStream> system = EncoderStream::open(std::move(sinks.system), open_codec);
  if (!mixed) {
    if (mic) mic->discard();
    if (system) system->discard();
    remove_tails(sinks);
    drain_without_mix(queue);
    return;
  }

  Mixer mixer(session_start);
  StreamTarget target(*mixed, mic, system, sinks);
  while (auto message = queue.recv()) {
    if (auto* chunk = std::get_if<Chunk>(&*message)) {
      if (chunk->source < kSourceCount)
        mixer.place(chunk->source, chunk->samples, chunk->stamp, target);
    } else if (auto* flush = std::get_if<Flush>(&*message)) {
      mixer.flush(flush->target_sample, target);
      flush->ack.set_value();
    } else {
      break;
    }
  }

  mixer.drain(target);
  mixed->finish();
  const std::pair<std::optional<EncoderStream>*, std::uint8_t> tracks[] = {
      {&mic, kMicSource}, {&system, kSystemSource}};
  for (auto [track, source] : tracks) {
    if (!*track) continue;
    if (mixer.delivered(source) && !(*track)->stopped() && !mixed->stopped())
      (*track)->finish();
    else
      (*track)->discard();
  }
  // Only now: a kill before this point leaves files that the tails complete.
  remove_tails(sinks);
}

std::shared_ptr<Mp3EncoderHandle> start_mp3_encoder(std::uint64_t session_start,
                                                    const Mp3Paths& paths, CodecOpener open_codec) {
  EncoderSinks sinks;
  // `audio.data` is read by byte offset while recording: it stays a bare stream.
  sinks.mixed = open_sinks(
      {{paths.mix ? &*paths.mix : nullptr, SinkLayout::Tagged}, {&paths.data, SinkLayout::Plain}});
  if (sinks.mixed.empty()) {
    log::error(kTarget, "mp3-encoder: no sink could be opened — recording without audio artifacts");
    return nullptr;
  }
  if (paths.per_source) {
    sinks.mic = open_sinks({{&paths.per_source->first, SinkLayout::Tagged}});
    sinks.system = open_sinks({{&paths.per_source->second, SinkLayout::Tagged}});
  }
  const std::filesystem::path folder = paths.data.parent_path();
  // The journals say when the session began on the wall clock, which a
  // later rescue compares with their last write: how much the session can
  // have recorded.
  const double since_start =
      (static_cast<double>(unbiased_interrupt_time()) - static_cast<double>(session_start)) /
      kTicksPerSecond;
  const double wall_start = now_seconds() - since_start;
  sinks.mic_tail = open_tail(folder / kMicTailFile, wall_start);
  sinks.system_tail = open_tail(folder / kSystemTailFile, wall_start);
  std::vector<std::filesystem::path> created;
  for (const auto* list : {&sinks.mixed, &sinks.mic, &sinks.system})
    for (const EncoderSink& sink : *list)
      created.push_back(sink.path());
  for (const auto* tail : {&sinks.mic_tail, &sinks.system_tail})
    if (*tail) created.push_back((*tail)->path());

  auto [sender, receiver] = channel::make_bounded<EncoderMessage>(kQueueCapacity);
  auto handle = std::make_shared<Mp3EncoderHandle>();
  handle->queue = std::move(sender);
  handle->worker_failure = std::make_shared<std::string>();
  auto shared_sinks = std::make_shared<EncoderSinks>(std::move(sinks));
  auto shared_receiver = std::make_shared<channel::Receiver<EncoderMessage>>(std::move(receiver));
  auto worker = NamedThread::spawn("mp3-encoder", [shared_receiver, shared_sinks, session_start,
                                                   open_codec = std::move(open_codec),
                                                   failure = handle->worker_failure] {
    // The queue closes when the body ends, so later feeds see no worker.
    channel::Receiver<EncoderMessage> queue = std::move(*shared_receiver);
    try {
      run_encoder_worker(queue, std::move(*shared_sinks), session_start, open_codec);
    } catch (const std::exception& e) {
      *failure = e.what();
      throw;
    }
  });
  if (!worker) {
    log::error(kTarget, "mp3-encoder: cannot spawn worker thread: {}", worker.error().message);
    shared_sinks.reset();
    for (const auto& path : created) {
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
    }
    return nullptr;
  }
  handle->worker = std::move(*worker);
  return handle;
}

void feed_mp3_encoder(Mp3EncoderHandle& handle, std::uint8_t source, std::span<const float> samples,
                      std::uint64_t stamp) {
  EncoderMessage chunk =
      Chunk{.samples = {samples.begin(), samples.end()}, .stamp = stamp, .source = source};
  if (handle.queue.offer(std::move(chunk)) != channel::Offer::Full) return;
  const std::uint64_t before = handle.dropped->fetch_add(1);
  if (before % kDropWarnEvery == 0)
    log::warn(kTarget, "mp3-encoder: feed full — dropped {} chunks total", before + 1);
}

std::optional<std::future<void>> request_mp3_flush(Mp3EncoderHandle& handle,
                                                   std::uint64_t target_sample,
                                                   std::chrono::milliseconds send_deadline) {
  std::promise<void> ack;
  std::future<void> done = ack.get_future();
  EncoderMessage flush = Flush{.target_sample = target_sample, .ack = std::move(ack)};
  if (handle.queue.send_for(std::move(flush), send_deadline) != channel::Offer::Accepted)
    return std::nullopt;
  return done;
}

void finish_mp3_encoder(Mp3EncoderHandle& handle) {
  if (handle.finished.exchange(true)) return;
  (void)handle.queue.send(Stop{});
  std::optional<NamedThread> worker;
  {
    std::lock_guard lock(handle.worker_mutex);
    worker.swap(handle.worker);
  }
  if (!worker) return;
  if (!worker->join()) {
    const std::string cause = handle.worker_failure && !handle.worker_failure->empty()
                                  ? *handle.worker_failure
                                  : "unknown failure";
    log::error(kTarget, "mp3-encoder: worker panicked during join: {}", cause);
  }
}

Mp3EncoderStarter mp3_encoder_starter() {
  return [](std::uint64_t session_start, const Mp3Paths& paths) -> std::shared_ptr<Mp3Writer> {
    auto handle = start_mp3_encoder(session_start, paths);
    if (!handle) return nullptr;
    return std::make_shared<EncoderWriter>(std::move(handle));
  };
}

} // namespace vorma::app::audio_capture::mp3_encoder

#include "app/agent_window/voice/output.h"

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/audio/audio_system.h"
#include "vorma-core/log.h"

namespace vorma::app::agent_window {
namespace {

constexpr std::string_view kTarget = "agent_window::voice::output";

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;

// How far the producer may run ahead of what plays, and how often a finish
// looks whether the device has taken everything.
constexpr microseconds kLead{240'000};
constexpr microseconds kFinishPoll{10'000};

// `samples` at `rate` as whole microseconds, rounded down.
microseconds span_of(std::uint64_t samples, std::uint64_t rate) {
  rate = std::max<std::uint64_t>(rate, 1);
  return microseconds(static_cast<microseconds::rep>(samples / rate * 1'000'000 +
                                                     samples % rate * 1'000'000 / rate));
}

// The chunks of one utterance, from the speaking thread (the only producer)
// to the device thread (the only consumer), without a lock. The consumer
// reads a chunk where it lies and only moves a pointer on; the producer frees
// the chunks the consumer has left behind, so the device thread neither
// waits nor allocates nor frees.
class ChunkQueue {
public:
  ChunkQueue() : first_(new Node), last_(first_), reading_(first_) {}
  ~ChunkQueue() {
    while (first_ != nullptr) {
      Node* next = first_->next.load(std::memory_order_relaxed);
      delete first_;
      first_ = next;
    }
  }
  ChunkQueue(const ChunkQueue&) = delete;
  ChunkQueue& operator=(const ChunkQueue&) = delete;

  // Producer.
  void push(std::vector<float> samples) {
    Node* node = new Node;
    node->samples = std::move(samples);
    last_->next.store(node, std::memory_order_release);
    last_ = node;
    const Node* reading = reading_.load(std::memory_order_acquire);
    while (first_ != reading) {
      Node* done = first_;
      first_ = done->next.load(std::memory_order_relaxed);
      delete done;
    }
  }

  // Consumer: fills `out` from the front of the queue, as far as it goes;
  // answers how many samples it wrote.
  std::size_t pull(std::span<float> out) {
    std::size_t written = 0;
    Node* node = reading_.load(std::memory_order_relaxed);
    while (written < out.size()) {
      if (position_ < node->samples.size()) {
        const std::size_t count = std::min(out.size() - written, node->samples.size() - position_);
        std::copy_n(node->samples.begin() + static_cast<std::ptrdiff_t>(position_), count,
                    out.begin() + static_cast<std::ptrdiff_t>(written));
        position_ += count;
        written += count;
        continue;
      }
      Node* next = node->next.load(std::memory_order_acquire);
      if (next == nullptr) break;
      node = next;
      position_ = 0;
      reading_.store(node, std::memory_order_release);
    }
    return written;
  }

private:
  struct Node {
    std::vector<float> samples;
    std::atomic<Node*> next{nullptr};
  };
  Node* first_;                // producer: the oldest node not yet freed
  Node* last_;                 // producer: the newest node
  std::atomic<Node*> reading_; // written by the consumer: the node it reads
  std::size_t position_ = 0;   // consumer: the next sample of `reading_`
};

// What the speaking thread and the device thread share.
struct Utterance {
  ChunkQueue queue;
  // Real samples the device took; silence is not counted.
  std::atomic<std::uint64_t> played{0};
  // Raised by a stop: the device plays silence and leaves the queue alone.
  std::atomic<bool> halted{false};
  // The stream failed: nothing queued now would ever be played.
  std::atomic<bool> device_gone{false};

  void fill(std::span<float> out) {
    if (halted.load(std::memory_order_acquire)) return; // the stream zeroed `out`
    const std::size_t taken = queue.pull(out);
    if (taken > 0) played.fetch_add(taken, std::memory_order_release);
  }
};

class StreamVoiceOutput final : public VoiceOutput {
public:
  StreamVoiceOutput(std::uint32_t rate, std::shared_ptr<std::atomic<bool>> stop,
                    std::shared_ptr<Utterance> utterance, VoiceClock clock)
      : rate_(rate), stop_flag_(std::move(stop)), utterance_(std::move(utterance)),
        clock_(std::move(clock)) {}

  ~StreamVoiceOutput() override {
    // The stream first: its callbacks end before the utterance can go.
    stream_.reset();
  }

  void attach(std::unique_ptr<audio::PlaybackStream> stream, std::optional<std::uint64_t> held) {
    stream_ = std::move(stream);
    held_ = held;
  }

  bool say_text(std::span<const float> samples, bool finish) override {
    // Samples that come with the finish are played too, not dropped.
    if (finish) return (samples.empty() || say_text(samples, false)) && finish_utterance();
    if (samples.empty()) return true;
    if (!open_) return false;
    if (utterance_->device_gone.load(std::memory_order_acquire)) return false;
    utterance_->queue.push(std::vector<float>(samples.begin(), samples.end()));
    sent_ += samples.size();
    pace(samples.size());
    return true;
  }

  void stop() override {
    open_ = false;
    utterance_->halted.store(true, std::memory_order_release);
    stop_flag_->store(true);
    // Closing the stream drops what the device still buffers: silence at once.
    stream_.reset();
  }

  bool is_stopped() const override { return stop_flag_->load(); }

  std::pair<std::uint64_t, std::uint64_t> heard() const override {
    const std::uint64_t played = utterance_->played.load(std::memory_order_acquire);
    if (!held_) return {played, played};
    return {played > *held_ ? played - *held_ : 0, played};
  }

private:
  // Keeps the producer at most the lead ahead of real-time playback. After a
  // pause longer than what was queued, the clock starts again from now
  // instead of letting the producer race to catch up.
  void pace(std::uint64_t count) {
    const Clock::time_point now = clock_.now();
    if (!pace_anchor_) {
      pace_anchor_ = now;
    } else if (const microseconds queued = span_of(paced_, rate_); now > *pace_anchor_ + queued) {
      if (now.time_since_epoch() >= queued) pace_anchor_ = now - queued;
    }
    paced_ += count;
    const Clock::time_point target = *pace_anchor_ + span_of(paced_, rate_);
    const Clock::time_point lead = now + kLead;
    if (target > lead) clock_.sleep(std::chrono::duration_cast<microseconds>(target - lead));
  }

  // Waits until the device has taken everything queued (at most its length
  // plus the lead, for a device that stalls), then for what its own buffer
  // still holds.
  bool finish_utterance() {
    if (!open_) return false;
    open_ = false;
    const auto played = [this] { return utterance_->played.load(std::memory_order_acquire); };
    const std::uint64_t taken = played();
    const std::uint64_t remaining = sent_ > taken ? sent_ - taken : 0;
    const Clock::time_point deadline = clock_.now() + span_of(remaining, rate_) + kLead;
    while (played() < sent_) {
      if (stop_flag_->load()) break;
      if (utterance_->device_gone.load(std::memory_order_acquire)) return false;
      if (clock_.now() >= deadline) return true;
      clock_.sleep(kFinishPoll);
    }
    if (held_) clock_.sleep(span_of(*held_, rate_));
    return true;
  }

  const std::uint64_t rate_;
  const std::shared_ptr<std::atomic<bool>> stop_flag_;
  const std::shared_ptr<Utterance> utterance_;
  const VoiceClock clock_;
  std::unique_ptr<audio::PlaybackStream> stream_;
  std::optional<std::uint64_t> held_; // samples at `rate_` the device buffers
  bool open_ = true;                  // neither finished nor stopped
  std::uint64_t sent_ = 0;
  std::uint64_t paced_ = 0;
  std::optional<Clock::time_point> pace_anchor_;
};

Result<std::unique_ptr<VoiceOutput>> open_output(audio::AudioSystem* audio, std::uint32_t rate,
                                                 std::shared_ptr<std::atomic<bool>> stop,
                                                 const VoiceClock& clock) {
  if (rate == 0) return fail(std::string(kNoSampleRate));
  if (audio == nullptr) return fail("Failed to open the audio output: no sound server");
  if (!stop) stop = std::make_shared<std::atomic<bool>>(false);
  auto utterance = std::make_shared<Utterance>();
  audio::PlaybackRequest request;
  request.spec = {audio::SampleFormat::F32, rate, 1};
  request.stream_name = "assistant voice";
  request.on_write = [utterance](std::span<float> out) { utterance->fill(out); };
  request.on_failure = [utterance](audio::StreamFailure, const std::string&) {
    utterance->device_gone.store(true, std::memory_order_release);
  };
  auto output = std::make_unique<StreamVoiceOutput>(rate, std::move(stop), utterance, clock);
  VORMA_ASSIGN_OR_RETURN(auto stream, audio->open_playback(std::move(request)));

  std::optional<std::uint64_t> held;
  if (const auto buffer = stream->buffer(); buffer && buffer->rate > 0)
    held = std::uint64_t{rate} * buffer->frames / buffer->rate;
  else
    log::warn(kTarget, "agent voice: the output device did not report a buffer size, so what it "
                       "holds cannot be discounted from what was heard");
  VORMA_TRY(stream->start());
  output->attach(std::move(stream), held);
  return std::unique_ptr<VoiceOutput>(std::move(output));
}

} // namespace

VoiceClock real_voice_clock() {
  return {[] { return Clock::now(); },
          [](microseconds span) { std::this_thread::sleep_for(span); }};
}

VoiceOpener default_output_opener(std::shared_ptr<audio::AudioSystem> audio) {
  return default_output_opener(std::move(audio), real_voice_clock());
}

VoiceOpener default_output_opener(std::shared_ptr<audio::AudioSystem> audio, VoiceClock clock) {
  return [audio = std::move(audio), clock = std::move(clock)](
             std::uint32_t rate,
             std::shared_ptr<std::atomic<bool>> stop) -> Result<std::unique_ptr<VoiceOutput>> {
    return open_output(audio.get(), rate, std::move(stop), clock);
  };
}

void HeardCheck::set(std::function<bool()> check) {
  std::lock_guard lock(mutex_);
  check_ = std::move(check);
}

bool HeardCheck::recogniser_would_hear() const {
  std::lock_guard lock(mutex_);
  return check_ ? check_() : true;
}

} // namespace vorma::app::agent_window

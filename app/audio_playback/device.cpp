#include "app/audio_playback/device.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "app/audio_playback/sound_converter.h"
#include "vorma-core/log.h"

namespace vorma::app::audio_playback {
namespace {

constexpr std::string_view kTarget = "vorma_app::audio_playback";
// Short enough that a pause or the end is heard soon after the mixer saw it.
constexpr std::uint32_t kLatencyMs = 80;

// The stream's played-out position in stream frames. Players may outlive
// their sink: then the last position read stands.
class Clock {
public:
  explicit Clock(std::weak_ptr<audio::PlaybackStream> stream) : stream_(std::move(stream)) {}
  std::uint64_t heard() const {
    if (auto stream = stream_.lock()) {
      const std::uint64_t now = stream->played_frames();
      std::uint64_t seen = last_.load();
      while (now > seen && !last_.compare_exchange_weak(seen, now)) {
      }
    }
    return last_.load();
  }

private:
  const std::weak_ptr<audio::PlaybackStream> stream_;
  mutable std::atomic<std::uint64_t> last_{0};
};

// One appended sound and where its frames went in the stream.
struct Track {
  // A run of the sound's frames placed from stream frame `at` on.
  struct Run {
    std::uint64_t at;
    std::uint64_t frames;
  };
  std::unique_ptr<SoundConverter> converter; // none once it has ended
  std::vector<Run> runs;                     // in stream order, not yet wholly heard
  std::uint64_t heard_runs = 0;              // frames of the runs dropped as heard
  std::uint64_t mixed = 0;
  std::optional<std::uint64_t> ends_at; // the stream frame after its last frame

  void place(std::uint64_t at, std::uint64_t frames) {
    if (!runs.empty() && runs.back().at + runs.back().frames == at)
      runs.back().frames += frames;
    else
      runs.push_back({at, frames});
    mixed += frames;
  }
  std::uint64_t heard(std::uint64_t now) const {
    std::uint64_t total = heard_runs;
    for (const Run& r : runs)
      if (now > r.at) total += std::min(now - r.at, r.frames);
    return total;
  }
  bool started(std::uint64_t now) const {
    return heard_runs > 0 || (!runs.empty() && now > runs.front().at);
  }
  void forget_heard(std::uint64_t now) {
    while (!runs.empty() && now >= runs.front().at + runs.front().frames) {
      heard_runs += runs.front().frames;
      runs.erase(runs.begin());
    }
  }
};

// A player's state, shared by its handle (executor) and the mixer (audio thread).
class Voice {
public:
  Voice(float volume, std::uint32_t rate, std::uint16_t channels)
      : volume_(volume), rate_(rate), channels_(channels) {}

  void append(std::unique_ptr<Sound> sound) {
    Track track;
    // Built outside the lock: the audio thread keeps pulling meanwhile.
    auto converter = SoundConverter::create(std::move(sound), rate_, channels_);
    if (converter)
      track.converter = std::move(*converter);
    else
      log::warn(kTarget, "audio_playback: sound cannot be played; skipping it error={}",
                converter.error().message);
    std::lock_guard lock(mutex_);
    if (!detached_) tracks_.push_back(std::move(track));
  }

  void set_paused(bool paused) {
    std::lock_guard lock(mutex_);
    paused_ = paused;
  }
  bool paused() const {
    std::lock_guard lock(mutex_);
    return paused_;
  }

  std::size_t queued(std::uint64_t now) {
    std::lock_guard lock(mutex_);
    settle(now);
    return tracks_.size();
  }

  double position(std::uint64_t now) {
    std::lock_guard lock(mutex_);
    settle(now);
    for (auto it = tracks_.rbegin(); it != tracks_.rend(); ++it)
      if (it->started(now)) return seconds(it->heard(now));
    return seconds(last_finished_);
  }

  // Stops the voice for good; its sounds go with the caller, outside the lock.
  std::deque<Track> detach() {
    std::lock_guard lock(mutex_);
    detached_ = true;
    return std::exchange(tracks_, {});
  }

  // Audio thread: adds this voice's next frames, at its volume, to `out`,
  // which begins at stream frame `at`. `scratch` is at least as long as `out`.
  void mix(std::span<float> out, std::uint64_t at, std::span<float> scratch) {
    std::lock_guard lock(mutex_);
    if (detached_ || tracks_.empty()) return;
    if (paused_) {
      // Not played, but a sound without frames can already end.
      Track& front = tracks_.front();
      if (front.ends_at) return;
      if (front.converter) {
        front.converter->read_ahead();
        if (!front.converter->ended()) return;
      }
      front.converter.reset();
      front.ends_at = at;
      return;
    }
    const std::size_t frames = out.size() / channels_;
    std::size_t done = 0;
    for (Track& track : tracks_) {
      if (done == frames) break;
      if (track.ends_at) continue;
      const std::size_t wanted = frames - done;
      const std::size_t got =
          track.converter ? track.converter->read(scratch.first(wanted * channels_)) : 0;
      float* target = out.data() + done * channels_;
      for (std::size_t i = 0; i < got * channels_; ++i)
        target[i] += scratch[i] * volume_;
      if (got > 0) track.place(at + done, got);
      done += got;
      if (got < wanted) {
        track.converter.reset(); // the sound ends; its decoder goes now
        track.ends_at = at + done;
      }
    }
  }

private:
  // Drops the sounds whose last frame has been heard by `now`.
  void settle(std::uint64_t now) {
    while (!tracks_.empty() && tracks_.front().ends_at && now >= *tracks_.front().ends_at) {
      last_finished_ = tracks_.front().mixed;
      tracks_.pop_front();
    }
    for (Track& track : tracks_)
      track.forget_heard(now);
  }
  double seconds(std::uint64_t frames) const { return static_cast<double>(frames) / rate_; }

  mutable std::mutex mutex_;
  const float volume_;
  const std::uint32_t rate_;
  const std::uint16_t channels_;
  bool paused_ = true;
  bool detached_ = false;
  std::deque<Track> tracks_; // unfinished, oldest first
  std::uint64_t last_finished_ = 0;
};

// Sums the voices into the stream's buffer on the audio thread.
class Mixer {
public:
  explicit Mixer(std::uint16_t channels) : channels_(channels) {}

  void add(std::shared_ptr<Voice> voice) {
    std::lock_guard lock(mutex_);
    voices_.push_back(std::move(voice));
  }
  void remove(const Voice* voice) {
    std::lock_guard lock(mutex_);
    std::erase_if(voices_, [&](const auto& v) { return v.get() == voice; });
  }

  // Audio thread: fills `out` (zeroed) with the next frames of every voice.
  void write(std::span<float> out) {
    {
      // The voices are mixed outside the lock: reading a sound may open a file.
      std::lock_guard lock(mutex_);
      pulling_.assign(voices_.begin(), voices_.end());
    }
    if (scratch_.size() < out.size()) scratch_.resize(out.size());
    for (const auto& voice : pulling_)
      voice->mix(out, written_, scratch_);
    pulling_.clear();
    for (float& sample : out)
      sample = std::clamp(sample, -1.0f, 1.0f);
    written_ += out.size() / channels_;
  }

private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<Voice>> voices_;
  const std::uint16_t channels_;
  // Audio thread only.
  std::vector<std::shared_ptr<Voice>> pulling_;
  std::vector<float> scratch_;
  std::uint64_t written_ = 0;
};

class SoundServerPlayer final : public Player {
public:
  SoundServerPlayer(std::shared_ptr<Voice> voice, std::shared_ptr<Mixer> mixer,
                    std::shared_ptr<const Clock> clock)
      : voice_(std::move(voice)), mixer_(std::move(mixer)), clock_(std::move(clock)) {}
  ~SoundServerPlayer() override {
    mixer_->remove(voice_.get());
    auto sounds = voice_->detach(); // destroyed here, outside every lock
  }

  void append(std::unique_ptr<Sound> sound) override { voice_->append(std::move(sound)); }
  void pause() override { voice_->set_paused(true); }
  void resume() override { voice_->set_paused(false); }
  bool is_paused() const override { return voice_->paused(); }
  // The clock is read before the voice's lock is taken: reading it waits for
  // the audio thread, which takes that lock while it mixes.
  std::size_t queued() const override { return voice_->queued(clock_->heard()); }
  double position() const override { return voice_->position(clock_->heard()); }

private:
  std::shared_ptr<Voice> voice_;
  std::shared_ptr<Mixer> mixer_;
  std::shared_ptr<const Clock> clock_;
};

class SoundServerSink final : public DeviceSink {
public:
  SoundServerSink(std::shared_ptr<audio::PlaybackStream> stream, std::shared_ptr<Mixer> mixer,
                  std::shared_ptr<const Clock> clock)
      : stream_(std::move(stream)), mixer_(std::move(mixer)), clock_(std::move(clock)),
        spec_(stream_->spec()) {}

  std::unique_ptr<Player> connect_player(float volume) override {
    auto voice = std::make_shared<Voice>(volume, spec_.rate, spec_.channels);
    mixer_->add(voice);
    return std::make_unique<SoundServerPlayer>(std::move(voice), mixer_, clock_);
  }

private:
  std::shared_ptr<audio::PlaybackStream> stream_;
  std::shared_ptr<Mixer> mixer_;
  std::shared_ptr<const Clock> clock_;
  audio::SampleSpec spec_;
};

class SoundServerOutput final : public OutputLayer {
public:
  explicit SoundServerOutput(std::shared_ptr<audio::AudioSystem> audio)
      : audio_(std::move(audio)) {}

  Result<std::optional<std::string>> default_device() override {
    VORMA_ASSIGN_OR_RETURN(auto device, audio_->default_output());
    if (!device) return std::optional<std::string>();
    return std::optional<std::string>(device->id);
  }

  Result<std::unique_ptr<DeviceSink>>
  open_stream(const std::string& device_id,
              std::function<void(const std::string& error)> on_stream_error) override {
    VORMA_ASSIGN_OR_RETURN(auto outputs, audio_->output_devices());
    auto device = std::find_if(outputs.begin(), outputs.end(),
                               [&](const audio::DeviceInfo& d) { return d.id == device_id; });
    if (device == outputs.end())
      return fail("Failed to open the audio output {}: no such device", device_id);

    auto mixer = std::make_shared<Mixer>(device->native.channels);
    audio::PlaybackRequest request;
    request.sink_id = device_id;
    request.spec = {audio::SampleFormat::F32, device->native.rate, device->native.channels};
    if (device->channel_map.size() == device->native.channels)
      request.channel_map = device->channel_map;
    request.latency_ms = kLatencyMs;
    request.stream_name = "playback";
    request.stay_on_device = true;
    request.on_write = [mixer](std::span<float> out) { mixer->write(out); };
    auto reported = std::make_shared<std::atomic<bool>>(false);
    request.on_failure = [on_stream_error = std::move(on_stream_error),
                          reported](audio::StreamFailure, const std::string& text) {
      if (!reported->exchange(true) && on_stream_error) on_stream_error(text);
    };
    VORMA_ASSIGN_OR_RETURN(auto opened, audio_->open_playback(std::move(request)));
    std::shared_ptr<audio::PlaybackStream> stream = std::move(opened);
    auto clock = std::make_shared<const Clock>(stream);
    VORMA_TRY(stream->start());
    log::debug(kTarget, "audio_playback: output stream on {} at {} Hz, {} channels", device_id,
               stream->spec().rate, stream->spec().channels);
    return std::unique_ptr<DeviceSink>(
        std::make_unique<SoundServerSink>(std::move(stream), std::move(mixer), std::move(clock)));
  }

private:
  std::shared_ptr<audio::AudioSystem> audio_;
};

} // namespace

std::shared_ptr<OutputLayer> sound_server_output(std::shared_ptr<audio::AudioSystem> audio) {
  return std::make_shared<SoundServerOutput>(std::move(audio));
}

} // namespace vorma::app::audio_playback

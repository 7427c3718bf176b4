// An in-memory AudioSystem for tests: devices and streams are set by the test,
// and an opened record stream's callbacks can be driven by hand.
//
//   vorma::audio::testing::FakeAudioSystem audio;
//   audio.inputs.push_back(mic("alsa_input.usb", "USB Mic", "microphone"));
//   auto s = audio.open_record(request);  audio.last_request().on_data(packet);
//   auto p = audio.open_playback(request);  auto samples = audio.pull(0, 480);
//
// Tests that run a capture thread against it lock `mutex` while changing the
// fields, and drive streams with deliver() and fail_stream(), which hold it.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/audio/audio_system.h"

namespace vorma::audio::testing {

class FakeAudioSystem final : public AudioSystem {
public:
  std::vector<DeviceInfo> inputs;  // sources, monitors included
  std::vector<DeviceInfo> outputs; // sinks
  std::string default_source;
  std::string default_sink;
  std::vector<ClientStream> playing;
  std::vector<ClientStream> recording;
  bool fail_enumeration = false;
  std::optional<std::string> fail_open;  // open_record fails with this text
  std::optional<std::string> fail_start; // start fails with this text
  bool remove_on_failed_open = false;    // the device vanishes when open fails
  // Per request: an error text to fail that open with (checked before fail_open).
  std::function<std::optional<std::string>(const RecordRequest&)> open_error;
  bool fail_sink_inputs = false;
  std::map<std::string, SinkVolume> volumes; // by sink id; others read 0 dB
  std::optional<std::string> fail_volume;
  // Held by every operation and by deliver()/fail_stream()/emit().
  std::shared_ptr<std::mutex> mutex_ptr = std::make_shared<std::mutex>();
  std::mutex& mutex = *mutex_ptr;

  // Every request open_record saw (the last one's callbacks stay callable
  // while its stream lives).
  std::vector<std::shared_ptr<RecordRequest>> requests;
  RecordRequest& last_request() { return *requests.back(); }
  bool last_stream_alive() const { return !live_.expired(); }

  // Whether the stream of request `i` is still open.
  bool stream_alive(std::size_t i) {
    std::lock_guard lock(mutex);
    return i < alive_.size() && !alive_[i].expired();
  }
  std::size_t request_count() {
    std::lock_guard lock(mutex);
    return requests.size();
  }
  // The request of the open stream recording `sink_input`, if any.
  std::optional<std::size_t> stream_of_sink_input(std::uint32_t sink_input) {
    std::lock_guard lock(mutex);
    for (std::size_t i = requests.size(); i-- > 0;)
      if (requests[i]->monitor_sink_input == sink_input && !alive_[i].expired()) return i;
    return std::nullopt;
  }
  // Calls request `i`'s data callback when its stream is open; false otherwise.
  bool deliver(std::size_t i, const RecordPacket& packet) {
    std::lock_guard lock(mutex);
    if (i >= requests.size() || alive_[i].expired() || !requests[i]->on_data) return false;
    requests[i]->on_data(packet);
    return true;
  }
  bool fail_stream(std::size_t i, StreamFailure failure, const std::string& text) {
    std::lock_guard lock(mutex);
    if (i >= requests.size() || alive_[i].expired() || !requests[i]->on_failure) return false;
    requests[i]->on_failure(failure, text);
    return true;
  }
  // Sends an event to every subscriber.
  void emit(const DeviceEvent& event) {
    std::lock_guard lock(mutex);
    for (const auto& [id, callback] : subscribers_->list)
      callback(event);
  }
  std::size_t subscriber_count() {
    std::lock_guard lock(mutex);
    return subscribers_->list.size();
  }

  Result<std::vector<DeviceInfo>> input_devices(bool include_monitors) override {
    std::lock_guard lock(mutex);
    if (fail_enumeration) return fail("Failed to list the audio inputs: fake");
    std::vector<DeviceInfo> out;
    for (auto d : inputs) {
      if (d.is_monitor && !include_monitors) continue;
      d.is_default = d.id == default_source;
      out.push_back(d);
    }
    return out;
  }
  Result<std::vector<DeviceInfo>> output_devices() override {
    std::lock_guard lock(mutex);
    if (fail_enumeration) return fail("Failed to list the audio outputs: fake");
    auto out = outputs;
    for (auto& d : out)
      d.is_default = d.id == default_sink;
    return out;
  }
  Result<std::optional<DeviceInfo>> default_input() override {
    std::lock_guard lock(mutex);
    for (auto d : inputs)
      if (d.id == default_source) {
        d.is_default = true;
        return std::optional<DeviceInfo>(d);
      }
    return std::optional<DeviceInfo>();
  }
  Result<std::optional<DeviceInfo>> default_output() override {
    std::lock_guard lock(mutex);
    return default_output_locked();
  }
  Result<std::string> default_output_monitor() override {
    std::lock_guard lock(mutex);
    auto out = default_output_locked();
    if (!*out) return fail("No default audio output");
    return (*out)->monitor_source;
  }
  Result<std::vector<ClientStream>> sink_inputs() override {
    std::lock_guard lock(mutex);
    if (fail_sink_inputs) return fail("Failed to list the playback streams: fake");
    return playing;
  }
  Result<std::vector<ClientStream>> source_outputs() override {
    std::lock_guard lock(mutex);
    return recording;
  }
  Result<SinkVolume> sink_volume(const std::string& sink_id) override {
    std::lock_guard lock(mutex);
    if (fail_volume) return fail("Failed to read the output volume: {}", *fail_volume);
    auto it = volumes.find(sink_id);
    return it != volumes.end() ? it->second : SinkVolume{{0.0, 0.0}};
  }
  Result<std::unique_ptr<Subscription>>
  subscribe(std::function<void(const DeviceEvent&)> on_event) override {
    std::lock_guard lock(mutex);
    std::uint64_t id = subscribers_->next++;
    subscribers_->list.emplace_back(id, std::move(on_event));
    return std::unique_ptr<Subscription>(
        std::make_unique<FakeSubscription>(subscribers_, mutex_ptr, id));
  }

  // Playback: every stream open_playback made, its samples pulled by hand.
  struct Playback {
    PlaybackRequest request;
    std::string device_id;
    bool alive = true;
    bool started = false;
    std::atomic<std::uint64_t> played{0};
  };
  std::optional<std::string> fail_playback_open;  // open_playback fails with this text
  std::optional<std::string> fail_playback_start; // start fails with this text
  std::optional<PlaybackBuffer> playback_buffer;  // what opened streams report as buffered
  std::vector<std::shared_ptr<Playback>> playbacks;

  std::size_t playback_count() {
    std::lock_guard lock(mutex);
    return playbacks.size();
  }
  bool playback_alive(std::size_t i) {
    std::lock_guard lock(mutex);
    return i < playbacks.size() && playbacks[i]->alive;
  }
  // Calls playback `i`'s write callback for `frames` zeroed frames and answers
  // them; nothing when the stream is closed.
  std::vector<float> pull(std::size_t i, std::size_t frames) {
    std::lock_guard lock(mutex);
    if (i >= playbacks.size() || !playbacks[i]->alive) return {};
    auto& p = *playbacks[i];
    std::vector<float> out(frames * p.request.spec.channels, 0.0f);
    if (p.request.on_write) p.request.on_write(out);
    return out;
  }
  // What playback `i` reports as played out; the test moves it.
  void set_played(std::size_t i, std::uint64_t frames) {
    std::lock_guard lock(mutex);
    playbacks.at(i)->played = frames;
  }
  bool fail_playback(std::size_t i, StreamFailure failure, const std::string& text) {
    std::lock_guard lock(mutex);
    if (i >= playbacks.size() || !playbacks[i]->alive || !playbacks[i]->request.on_failure)
      return false;
    playbacks[i]->request.on_failure(failure, text);
    return true;
  }

  Result<std::unique_ptr<PlaybackStream>> open_playback(PlaybackRequest request) override {
    std::lock_guard lock(mutex);
    if (fail_playback_open) return fail("Failed to open the audio output: {}", *fail_playback_open);
    const std::string id = request.sink_id.empty() ? default_sink : request.sink_id;
    if (std::none_of(outputs.begin(), outputs.end(), [&](const auto& d) { return d.id == id; }))
      return fail("Failed to open the audio output: No such entity");
    auto p = std::make_shared<Playback>();
    p->request = std::move(request);
    p->device_id = id;
    playbacks.push_back(p);
    return std::unique_ptr<PlaybackStream>(
        std::make_unique<FakePlaybackStream>(p, fail_playback_start, playback_buffer, mutex_ptr));
  }

  Result<std::unique_ptr<RecordStream>> open_record(RecordRequest request) override {
    std::lock_guard lock(mutex);
    auto shared = std::make_shared<RecordRequest>(std::move(request));
    std::optional<std::string> error = open_error ? open_error(*shared) : std::nullopt;
    if (!error) error = fail_open;
    if (error) {
      if (remove_on_failed_open)
        std::erase_if(inputs, [&](const DeviceInfo& d) { return d.id == shared->source_id; });
      auto copy = std::make_shared<RecordRequest>(*shared);
      copy->on_data = nullptr;
      copy->on_failure = nullptr;
      requests.push_back(std::move(copy));
      alive_.emplace_back();
      return fail("Failed to open the audio input: {}", *error);
    }
    requests.push_back(shared);
    auto stream = std::make_unique<Stream>(shared, fail_start, mutex_ptr);
    live_ = stream->token;
    alive_.push_back(stream->token);
    return std::unique_ptr<RecordStream>(std::move(stream));
  }

private:
  Result<std::optional<DeviceInfo>> default_output_locked() {
    for (auto d : outputs)
      if (d.id == default_sink) {
        d.is_default = true;
        return std::optional<DeviceInfo>(d);
      }
    return std::optional<DeviceInfo>();
  }
  struct Stream final : RecordStream {
    Stream(std::shared_ptr<RecordRequest> r, std::optional<std::string> start_error,
           std::shared_ptr<std::mutex> mutex)
        : request(std::move(r)), start_error(std::move(start_error)), mutex(std::move(mutex)) {}
    // Dropping the stream releases its callbacks, as the real one does.
    ~Stream() override {
      std::lock_guard lock(*mutex);
      token.reset();
      request->on_data = nullptr;
      request->on_failure = nullptr;
    }
    Status start() override {
      if (start_error) return fail("Failed to start the audio input: {}", *start_error);
      return {};
    }
    SampleSpec spec() const override { return request->spec; }
    std::string device_id() const override { return request->source_id; }
    std::uint64_t latency_us() const override { return 0; }
    std::shared_ptr<RecordRequest> request;
    std::optional<std::string> start_error;
    std::shared_ptr<std::mutex> mutex;
    std::shared_ptr<int> token = std::make_shared<int>(0);
  };
  struct FakePlaybackStream final : PlaybackStream {
    FakePlaybackStream(std::shared_ptr<Playback> p, std::optional<std::string> start_error,
                       std::optional<PlaybackBuffer> buffered, std::shared_ptr<std::mutex> mutex)
        : playback(std::move(p)), start_error(std::move(start_error)), buffered(buffered),
          mutex(std::move(mutex)) {}
    ~FakePlaybackStream() override {
      std::lock_guard lock(*mutex);
      playback->alive = false;
      playback->request.on_write = nullptr;
      playback->request.on_failure = nullptr;
    }
    Status start() override {
      if (start_error) return fail("Failed to start the audio output: {}", *start_error);
      std::lock_guard lock(*mutex);
      playback->started = true;
      return {};
    }
    SampleSpec spec() const override { return playback->request.spec; }
    std::string device_id() const override { return playback->device_id; }
    // Lock-free: the device code reads it while the test pulls.
    std::uint64_t played_frames() const override { return playback->played.load(); }
    std::optional<PlaybackBuffer> buffer() const override { return buffered; }
    std::shared_ptr<Playback> playback;
    std::optional<std::string> start_error;
    std::optional<PlaybackBuffer> buffered;
    std::shared_ptr<std::mutex> mutex;
  };
  struct Subscribers {
    std::uint64_t next = 1;
    std::vector<std::pair<std::uint64_t, std::function<void(const DeviceEvent&)>>> list;
  };
  struct FakeSubscription final : Subscription {
    FakeSubscription(std::shared_ptr<Subscribers> s, std::shared_ptr<std::mutex> m,
                     std::uint64_t id)
        : subscribers(std::move(s)), mutex(std::move(m)), id(id) {}
    ~FakeSubscription() override {
      std::lock_guard lock(*mutex);
      std::erase_if(subscribers->list, [&](const auto& e) { return e.first == id; });
    }
    std::shared_ptr<Subscribers> subscribers;
    std::shared_ptr<std::mutex> mutex;
    std::uint64_t id;
  };
  std::weak_ptr<int> live_;
  std::vector<std::weak_ptr<int>> alive_;
  std::shared_ptr<Subscribers> subscribers_ = std::make_shared<Subscribers>();
};

// A source as the tests describe one.
inline DeviceInfo fake_source(std::string id, std::string description, std::string form_factor,
                              std::string bus = "", std::uint32_t rate = 48000,
                              std::uint8_t channels = 1) {
  DeviceInfo d;
  d.id = std::move(id);
  d.description = std::move(description);
  d.form_factor = std::move(form_factor);
  d.bus = std::move(bus);
  d.native = {SampleFormat::I16, rate, channels};
  return d;
}

} // namespace vorma::audio::testing

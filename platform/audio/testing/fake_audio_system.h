// An in-memory AudioSystem for tests: devices and streams are set by the test,
// and an opened record stream's callbacks can be driven by hand.
//
//   vorma::audio::testing::FakeAudioSystem audio;
//   audio.inputs.push_back(mic("alsa_input.usb", "USB Mic", "microphone"));
//   auto s = audio.open_record(request);  audio.last_request().on_data(packet);
#pragma once

#include <memory>
#include <optional>
#include <string>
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

  // Every request open_record saw (the last one's callbacks stay callable
  // while its stream lives).
  std::vector<std::shared_ptr<RecordRequest>> requests;
  RecordRequest& last_request() { return *requests.back(); }
  bool last_stream_alive() const { return !live_.expired(); }

  Result<std::vector<DeviceInfo>> input_devices(bool include_monitors) override {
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
    if (fail_enumeration) return fail("Failed to list the audio outputs: fake");
    auto out = outputs;
    for (auto& d : out)
      d.is_default = d.id == default_sink;
    return out;
  }
  Result<std::optional<DeviceInfo>> default_input() override {
    for (auto d : inputs)
      if (d.id == default_source) {
        d.is_default = true;
        return std::optional<DeviceInfo>(d);
      }
    return std::optional<DeviceInfo>();
  }
  Result<std::optional<DeviceInfo>> default_output() override {
    for (auto d : outputs)
      if (d.id == default_sink) {
        d.is_default = true;
        return std::optional<DeviceInfo>(d);
      }
    return std::optional<DeviceInfo>();
  }
  Result<std::string> default_output_monitor() override {
    auto out = default_output();
    if (!*out) return fail("No default audio output");
    return (*out)->monitor_source;
  }
  Result<std::vector<ClientStream>> sink_inputs() override { return playing; }
  Result<std::vector<ClientStream>> source_outputs() override { return recording; }
  Result<SinkVolume> sink_volume(const std::string&) override { return SinkVolume{{0.0, 0.0}}; }
  Result<std::unique_ptr<Subscription>>
  subscribe(std::function<void(const DeviceEvent&)>) override {
    return std::unique_ptr<Subscription>(std::make_unique<Subscription>());
  }

  Result<std::unique_ptr<RecordStream>> open_record(RecordRequest request) override {
    auto shared = std::make_shared<RecordRequest>(std::move(request));
    if (fail_open) {
      if (remove_on_failed_open)
        std::erase_if(inputs, [&](const DeviceInfo& d) { return d.id == shared->source_id; });
      requests.push_back(std::make_shared<RecordRequest>(
          RecordRequest{shared->source_id, shared->monitor_sink_input, shared->spec,
                        shared->fragment_ms, shared->stream_name, nullptr, nullptr}));
      return fail("Failed to open the audio input: {}", *fail_open);
    }
    requests.push_back(shared);
    auto stream = std::make_unique<Stream>(shared, fail_start);
    live_ = stream->token;
    return std::unique_ptr<RecordStream>(std::move(stream));
  }

private:
  struct Stream final : RecordStream {
    Stream(std::shared_ptr<RecordRequest> r, std::optional<std::string> start_error)
        : request(std::move(r)), start_error(std::move(start_error)) {}
    // Dropping the stream releases its callbacks, as the real one does.
    ~Stream() override {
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
    std::shared_ptr<int> token = std::make_shared<int>(0);
  };
  std::weak_ptr<int> live_;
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

// A capture engine over a fake sound server for session and restart tests:
// two outputs ("speakers", the default, and "headset"), two microphones
// ("usb-mic" and "builtin-mic", the default), a pass-through echo canceller,
// fake lane consumers and MP3 writer, and a temporary audio folder.
//
//   CaptureRig rig;
//   ASSERT_TRUE(start_capture(*rig.engine, rig.options()));
//   rig.audio->open_error = rig.fail_source("usb-mic");
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/audio_capture/capture_session.h"
#include "app/audio_capture/testing/fake_capture_engine.h"
#include "platform/audio/testing/fake_audio_system.h"
#include "vorma-core/session_metrics.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::audio_capture::testing {

// Copies the microphone through unchanged.
class PassThroughCanceller final : public EchoCanceller {
public:
  Status process_render(std::span<const float>) override { return {}; }
  void set_stream_delay_ms(int) override {}
  // The output must be at least as long as the input, since the copy writes in.size() samples
  // without checking.
  Result<bool> process_capture(std::span<const float> in, std::span<float> out) override {
    std::copy(in.begin(), in.end(), out.begin());
    return true;
  }
  std::optional<EchoMetrics> metrics() override { return std::nullopt; }
};

// The monitor name follows the "<id>.monitor" pattern that the rig uses to build the matching
// input, and it is taken from d.id because id has already been moved from.
inline vorma::audio::DeviceInfo fake_sink(std::uint32_t index, std::string id, std::string name) {
  vorma::audio::DeviceInfo d;
  d.index = index;
  d.id = std::move(id);
  d.description = std::move(name);
  d.monitor_source = d.id + ".monitor";
  d.native = {vorma::audio::SampleFormat::F32, 48000, 2};
  d.channel_map = {vorma::audio::ChannelPosition::FrontLeft,
                   vorma::audio::ChannelPosition::FrontRight};
  return d;
}

// The callbacks set in the constructor capture this, so a rig must stay where it was built; its
// unique_ptr member and its own destructor rule out copying and moving. The folder is declared
// first and so is deleted last, after the engine and host that use it.
struct CaptureRig {
  vorma::testing::TempFolder dir{"vorma-capture"};
  std::shared_ptr<vorma::audio::testing::FakeAudioSystem> audio =
      std::make_shared<vorma::audio::testing::FakeAudioSystem>();
  std::shared_ptr<FakeCaptureHost> host;
  std::shared_ptr<FakeLaneSink> sink = std::make_shared<FakeLaneSink>();
  std::shared_ptr<FakeMuteGate> gate = std::make_shared<FakeMuteGate>();
  std::shared_ptr<FakeDictationTap> tap = std::make_shared<FakeDictationTap>();
  std::vector<std::shared_ptr<FakeMp3Writer>> writers; // one per started session
  std::vector<Mp3Paths> mp3_paths;
  bool mp3_opens = true;
  struct Read {
    std::filesystem::path file;
    double start, end;
  };
  std::vector<Read> reads;
  std::unique_ptr<CaptureEngine> engine = std::make_unique<CaptureEngine>();

  CaptureRig() {
    audio->outputs = {fake_sink(1, "speakers", "Speakers"), fake_sink(2, "headset", "Headset")};
    audio->default_sink = "speakers";
    audio->inputs = {
        vorma::audio::testing::fake_source("usb-mic", "USB Mic", "microphone", "usb"),
        vorma::audio::testing::fake_source("builtin-mic", "Built-in Mic", "microphone")};
    // Adds each output's monitor to the inputs, as PulseAudio lists monitors among its sources.
    // The list ends up as usb-mic, builtin-mic, speakers.monitor and headset.monitor.
    for (const auto& sink : audio->outputs) {
      auto monitor = vorma::audio::testing::fake_source(sink.monitor_source,
                                                        "Monitor of " + sink.description, "");
      monitor.is_monitor = true;
      monitor.monitor_of = sink.id;
      audio->inputs.push_back(monitor);
    }
    audio->default_source = "builtin-mic";
    host = std::make_shared<FakeCaptureHost>(audio, dir.path() / "audio");
    // Without this the host would hand out the real echo canceller, and lane samples could no
    // longer be compared with what was delivered.
    host->canceller = [] {
      return Result<std::unique_ptr<EchoCanceller>>(std::make_unique<PassThroughCanceller>());
    };
    engine->host = host;
    engine->lanes = {sink, gate, tap};
    engine->metrics = std::make_shared<metrics::SessionMetrics>();
    engine->start_mp3 = [this](std::uint64_t, const Mp3Paths& paths) -> std::shared_ptr<Mp3Writer> {
      // Recorded before the check, so refused starts leave their paths too. After one start that
      // opens and one that is refused there are two entries here but one writer.
      mp3_paths.push_back(paths);
      if (!mp3_opens) return nullptr;
      writers.push_back(std::make_shared<FakeMp3Writer>());
      return writers.back();
    };
    engine->read_samples = [this](const std::filesystem::path& file, double start, double end) {
      // Only the request is noted; the answer is four samples of 0.5 whatever the range, and the
      // file need not exist.
      reads.push_back({file, start, end});
      return std::optional<std::vector<float>>(std::vector<float>(4, 0.5f));
    };
  }
  ~CaptureRig() {
    // Stops capture while all members are still alive, since running threads may use them. The
    // check allows for a test that has already released the engine.
    if (engine) stop_engine_capture(*engine);
  }

  std::filesystem::path audio_dir() const { return dir.path() / "audio"; }
  std::filesystem::path session_dir() const { return audio_dir() / kActiveSessionDir; }

  // Makes opening `source_id` fail (for a microphone: a start error).
  void fail_source(const std::string& source_id) {
    std::lock_guard lock(audio->mutex);
    // Ids add up over calls, so earlier sources keep failing. Each call also replaces any
    // open_error the test had set itself.
    failing.push_back(source_id);
    audio->open_error = [this](const vorma::audio::RecordRequest& r) -> std::optional<std::string> {
      for (const auto& id : failing)
        if (r.source_id == id) return "Access denied";
      return std::nullopt;
    };
  }
  void remove_input(const std::string& id) {
    // Only the list entry goes: default_source is left alone, so after removing "builtin-mic" it
    // still names that microphone.
    std::lock_guard lock(audio->mutex);
    std::erase_if(audio->inputs, [&](const vorma::audio::DeviceInfo& d) { return d.id == id; });
  }
  std::vector<std::string> failing;
};

} // namespace vorma::app::audio_capture::testing

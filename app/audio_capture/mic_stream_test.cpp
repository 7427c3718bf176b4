/*
 * Checks the microphone code at two levels: the pure mapping, format choice and downmix functions
 * on tables of inputs, and listing and opening through an audio system. Most stream tests use a
 * fake system, whose recorded request lets a test call the data and failure callbacks directly and
 * then look at the ring, the event channel and the log. The last fixture repeats the main paths
 * against a real PulseAudio server, where a tone is played in and must come out of the ring.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "app/audio_capture/mic_device_layer.h"
#include "app/audio_capture/mic_stream.h"
#include "platform/audio/testing/fake_audio_system.h"
#include "platform/audio/testing/pulse_test_env.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/prerequisite.h"

namespace vorma::app::audio_capture {
namespace {

using vorma::audio::DeviceInfo;
using vorma::audio::testing::fake_source;
using vorma::audio::testing::FakeAudioSystem;
using namespace std::chrono_literals;

// Copies the values in the machine's own byte order, which is how the converters are given them.
template <class T> std::vector<std::byte> bytes_of(std::initializer_list<T> values) {
  std::vector<std::byte> out(values.size() * sizeof(T));
  std::memcpy(out.data(), std::data(values), out.size());
  return out;
}

// Sizes the buffer by what is readable now, then cuts it to what `pop` really delivered.
std::vector<float> drain(SampleConsumer& consumer) {
  std::vector<float> out(consumer.size());
  out.resize(consumer.pop(out));
  return out;
}

TEST(MicDeviceLayerTest, DeviceTypeFromFormFactor) {
  struct Case {
    const char* form_factor;
    MicDeviceType type;
  };
  for (const auto& c :
       {Case{"microphone", MicDeviceType::Microphone}, Case{"webcam", MicDeviceType::Microphone},
        Case{"headset", MicDeviceType::Headset}, Case{"hands-free", MicDeviceType::Headset},
        Case{"headphone", MicDeviceType::Headphones}, Case{"handset", MicDeviceType::Handset},
        Case{"speaker", MicDeviceType::Speaker}, Case{"internal", MicDeviceType::Unknown},
        Case{"", MicDeviceType::Unknown}})
    EXPECT_EQ(mic_device_type(c.form_factor), c.type) << c.form_factor;
}

// A rule that applies later overrides an earlier one: "tv" alone gives Hdmi, but on the usb bus
// the result is Usb, and a monitor on pci is Virtual rather than BuiltIn.
TEST(MicDeviceLayerTest, InterfaceTypeLastRuleWins) {
  struct Case {
    std::string bus;
    std::string form_factor;
    bool monitor;
    MicInterfaceType type;
  };
  for (const auto& c : {Case{"usb", "", false, MicInterfaceType::Usb},
                        Case{"pci", "", false, MicInterfaceType::BuiltIn},
                        Case{"bluetooth", "", false, MicInterfaceType::Bluetooth},
                        Case{"", "tv", false, MicInterfaceType::Hdmi},
                        Case{"usb", "tv", false, MicInterfaceType::Usb},
                        Case{"pci", "", true, MicInterfaceType::Virtual},
                        Case{"", "", false, MicInterfaceType::Unknown}}) {
    DeviceInfo d = fake_source("id", "name", c.form_factor, c.bus);
    d.is_monitor = c.monitor;
    EXPECT_EQ(mic_interface_type(d), c.type) << c.bus << "/" << c.form_factor;
  }
}

TEST(MicDeviceLayerTest, ConfigChoice) {
  using F = MicSampleFormat;
  struct Case {
    const char* what;
    std::vector<InputConfigRange> ranges;
    std::optional<std::uint32_t> nominal;
    std::uint32_t rate;
    F format;
    std::size_t range;
  };
  // The rate outranks the format. Without a nominal rate the preferred order is 48000, 44100,
  // 16000, so i16 at 44100 beats f32 at 16000, and f32 wins only between ranges that tie on rate.
  // A nominal 96000 that no range covers gives way to 48000. Where no preferred rate fits, as with
  // maxima of 11025 and 12000, the higher maximum is taken.
  const Case cases[] = {
      {"nominal 44.1k inside an f32 range", {{2, 8000, 48000, F::F32}}, 44100, 44100, F::F32, 0},
      {"nominal 96k not offered", {{2, 48000, 48000, F::I16}}, 96000, 48000, F::I16, 0},
      {"f32 wins a tie, listed second",
       {{1, 48000, 48000, F::I16}, {1, 48000, 48000, F::F32}},
       48000,
       48000,
       F::F32,
       1},
      {"f32 wins a tie, listed first",
       {{1, 48000, 48000, F::F32}, {1, 48000, 48000, F::I16}},
       48000,
       48000,
       F::F32,
       0},
      {"only 8k offered", {{1, 8000, 8000, F::I16}}, 8000, 8000, F::I16, 0},
      {"earlier preferred rate scores higher",
       {{1, 16000, 16000, F::F32}, {1, 44100, 44100, F::I16}},
       std::nullopt,
       44100,
       F::I16,
       1},
      {"no preferred rate: highest maximum",
       {{1, 8000, 11025, F::I16}, {1, 8000, 12000, F::I16}},
       std::nullopt,
       12000,
       F::I16,
       1},
  };
  for (const auto& c : cases) {
    MicConfigChoice choice = choose_mic_config(c.ranges, c.nominal);
    EXPECT_EQ(choice.rate, c.rate) << c.what;
    EXPECT_EQ(choice.format, c.format) << c.what;
    EXPECT_EQ(choice.range, c.range) << c.what;
  }
  // A nominal 8000 lies below the 16000 floor, so it is left out of the list even though the range
  // covers it.
  EXPECT_EQ(
      choose_mic_config(std::vector<InputConfigRange>{{1, 8000, 192000, F::F32}}, 8000).preferred,
      (std::vector<std::uint32_t>{48000, 44100, 16000}));
}

TEST(MicDeviceLayerTest, ConversionAndDownmix) {
  auto [producer, consumer] = make_sample_ring(16);
  // Full scale is 32768, so 16384 becomes 0.5. The first stereo frame cancels to 0 and the second
  // averages to 0.5.
  push_mono_i16(bytes_of<std::int16_t>({16384, -16384, 16384, 16384}), 2, producer);
  EXPECT_EQ(drain(consumer), (std::vector<float>{0.0f, 0.5f}));
  // Unsigned samples are centred on 32768: that value is silence, and 0 is the negative extreme.
  push_mono_u16(bytes_of<std::uint16_t>({0, 32768}), 1, producer);
  EXPECT_EQ(drain(consumer), (std::vector<float>{-1.0f, 0.0f}));
  // A trailing short frame is still divided by the full channel count.
  push_mono_f32(bytes_of<float>({0.3f, 0.3f, 0.3f, 0.6f}), 3, producer);
  // The full frame gives 0.9 / 3 = 0.3, and the lone 0.6 gives 0.6 / 3 = 0.2.
  auto mixed = drain(consumer);
  ASSERT_EQ(mixed.size(), 2u);
  EXPECT_NEAR(mixed[0], 0.3f, 1e-6);
  EXPECT_NEAR(mixed[1], 0.2f, 1e-6);
}

// Sets up a fake system whose seven inputs cover the listing's outcomes: two that are kept, and
// others dropped for a missing name, the form factor, the deny-list or being a monitor.
class MicStreamTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Assigns the whole list instead of appending, so a test can call `SetUp` again to get back
    // devices it has lost.
    audio.inputs = {
        fake_source("alsa_input.usb-Mic", "USB Mic", "microphone", "usb"),
        fake_source("alsa_input.pci-internal", "Built-in Audio", "internal", "pci", 44100, 2),
        fake_source("stereo-mix", "Stereo Mix (Realtek Audio)", "microphone", "pci"),
        fake_source("speaker-capture", "Speaker Capture", "speaker", "pci"),
        fake_source("nameless", "", "microphone", "usb"),
        fake_source("null-remap", "Remapped", "", ""),
    };
    // Its pci bus alone would make it built-in; the monitor flag is what turns it into a virtual
    // device.
    DeviceInfo monitor = fake_source("out.monitor", "Monitor of Speakers", "", "pci");
    monitor.is_monitor = true;
    audio.inputs.push_back(monitor);
    // The fake's default is set by id, while the listing marks defaults by name.
    audio.default_source = "alsa_input.usb-Mic";
  }

  std::vector<std::string> names(const std::vector<MicDeviceEntry>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows)
      out.push_back(r.name);
    return out;
  }

  FakeAudioSystem audio;
  testing::LogCapture logs;
};

TEST_F(MicStreamTest, ListFiltersLoopbacksVirtualAndOtherFormFactors) {
  auto rows = list_input_devices(audio, false);
  EXPECT_EQ(names(rows), (std::vector<std::string>{"USB Mic", "Built-in Audio"}));
  // The seven add up as 2 kept, 1 unnamed, 1 virtual (the monitor), 1 deny-listed (Stereo Mix) and
  // 2 by form factor: the speaker, and "Remapped", which has neither a form factor nor a bus to
  // vouch for it.
  EXPECT_TRUE(logs.contains("Mic enumeration: 7 raw → 2 kept (dropped 1 unnamed, 1 virtual, 2 "
                            "form-factor, 1 deny-list; show_all=false)"));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].device_uid, "USB Mic");
  EXPECT_EQ(rows[0].endpoint_id, "alsa_input.usb-Mic");
  EXPECT_TRUE(rows[0].is_default);
  EXPECT_FALSE(rows[1].is_default);

  // Six rows, not seven: the nameless input is left out even when everything is shown.
  EXPECT_EQ(names(list_input_devices(audio, true)),
            (std::vector<std::string>{"USB Mic", "Built-in Audio", "Stereo Mix (Realtek Audio)",
                                      "Speaker Capture", "Remapped", "Monitor of Speakers"}));
}

// The added device shares the default's name but not its id. It comes last in the list, after the
// built-in input, so the two marked rows are 0 and 2.
TEST_F(MicStreamTest, ListMarksEverySameNamedDeviceDefaultAndSurvivesFailure) {
  audio.inputs.push_back(fake_source("second-usb", "USB Mic", "microphone", "usb"));
  auto rows = list_input_devices(audio, false);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_TRUE(rows[0].is_default);
  EXPECT_TRUE(rows[2].is_default);
  audio.fail_enumeration = true;
  EXPECT_TRUE(list_input_devices(audio, true).empty());
}

// Opening strictly makes a failed match an error; otherwise the fallback to the default could hide
// it. The third case shows that picking by UID ignores the deny-list, so a device chosen under
// `show_all` can still be opened.
TEST_F(MicStreamTest, PickByIdOrNameIgnoringCase) {
  struct Case {
    std::string uid;
    std::string opened;
  };
  for (const auto& c : {Case{"ALSA_INPUT.PCI-INTERNAL", "alsa_input.pci-internal"},
                        Case{"built-in audio", "alsa_input.pci-internal"},
                        Case{"stereo mix (realtek audio)", "stereo-mix"}}) {
    auto [events, errors] = mic_event_channel();
    auto mic = open_mic_stream(audio, c.uid, true, std::move(events));
    ASSERT_TRUE(mic) << c.uid << ": " << capture_error_text(mic.error());
    EXPECT_EQ(audio.last_request().source_id, c.opened);
    // The UID comes back as it was requested, in the caller's letter case, while the endpoint id
    // is the device's own.
    EXPECT_EQ(mic->selected_uid, c.uid);
    EXPECT_EQ(mic->endpoint_id, c.opened);
  }
}

TEST_F(MicStreamTest, UnmatchedUidFallsBackOrFailsWhenStrict) {
  {
    auto [events, errors] = mic_event_channel();
    auto mic = open_mic_stream(audio, std::string("gone"), false, std::move(events));
    ASSERT_TRUE(mic);
    // The empty UID is how a caller can tell the default was opened in place of the requested
    // device.
    EXPECT_EQ(mic->selected_uid, std::nullopt);
    EXPECT_EQ(mic->device_name, "USB Mic");
    EXPECT_TRUE(logs.contains("Selected mic device 'gone' not found, falling back to default"));
  }
  auto [events, errors] = mic_event_channel();
  auto mic = open_mic_stream(audio, std::string("gone"), true, std::move(events));
  ASSERT_FALSE(mic);
  EXPECT_EQ(capture_error_text(mic.error()), "No input device available");
  // The sender was released on failure.
  EXPECT_TRUE(errors.try_receive().closed);

  // With no default left and no UID given, even a non-strict open has nothing to fall back to.
  audio.default_source.clear();
  auto [events2, errors2] = mic_event_channel();
  EXPECT_EQ(open_mic_stream(audio, std::nullopt, false, std::move(events2)).error().kind,
            CaptureError::Kind::NoInputDevice);
}

TEST_F(MicStreamTest, OpensAtTheNominalRateInF32AndLogsTheConfig) {
  auto [events, errors] = mic_event_channel();
  auto mic = open_mic_stream(audio, std::string("Built-in Audio"), false, std::move(events));
  ASSERT_TRUE(mic);
  EXPECT_EQ(mic->sample_rate, 44100u);
  // The device's own 44100 Hz is at least 16000 and lies within the f32 range, so it is used
  // unchanged instead of 48000.
  EXPECT_EQ(audio.last_request().spec,
            (vorma::audio::SampleSpec{vorma::audio::SampleFormat::F32, 44100, 2}));
  EXPECT_EQ(audio.last_request().fragment_ms, 20u);
  EXPECT_TRUE(logs.contains("Mic device: Built-in Audio"));
  EXPECT_TRUE(logs.contains("Mic config: 44100 Hz, 2 ch, F32"));
  // The "not used" message is logged only when the chosen rate differs from the nominal one.
  EXPECT_FALSE(logs.contains("not used"));
}

TEST_F(MicStreamTest, DataCallbackFillsTheRingAndCountsOverflow) {
  auto [events, errors] = mic_event_channel();
  auto mic = open_mic_stream(audio, std::nullopt, false, std::move(events));
  ASSERT_TRUE(mic);
  std::vector<float> block(1000, 0.25f);
  vorma::audio::RecordPacket packet{reinterpret_cast<const std::byte*>(block.data()),
                                    block.size() * sizeof(float), false};
  // 97 blocks of 1000 samples make 97000. The ring holds 96000, so the last 1000 are counted as
  // overflow instead of stored.
  for (int i = 0; i < 97; ++i)
    audio.last_request().on_data(packet);
  audio.last_request().on_data({nullptr, 4000, true}); // a hole adds nothing
  EXPECT_EQ(mic->samples.size(), 96000u);
  EXPECT_EQ(mic->overflow->load(), 1000u);
  std::vector<float> out(3);
  mic->samples.pop(out);
  EXPECT_EQ(out, (std::vector<float>{0.25f, 0.25f, 0.25f}));
}

// The two failures are queued in order and read back one at a time. The server's "Entity killed"
// gives way to the fixed text for a lost device, while "Timeout" is passed on.
TEST_F(MicStreamTest, ErrorCallbackSendsEventsAndDroppingClosesTheChannel) {
  auto [events, errors] = mic_event_channel();
  auto mic = open_mic_stream(audio, std::nullopt, false, std::move(events));
  ASSERT_TRUE(mic);
  audio.last_request().on_failure(vorma::audio::StreamFailure::DeviceLost, "Entity killed");
  audio.last_request().on_failure(vorma::audio::StreamFailure::Failed, "Timeout");
  auto first = errors.try_receive();
  ASSERT_TRUE(first.event);
  EXPECT_EQ(first.event->kind, MicStreamEvent::Kind::DeviceLost);
  EXPECT_EQ(first.event->text, "mic device no longer available");
  auto second = errors.try_receive();
  ASSERT_TRUE(second.event);
  EXPECT_EQ(second.event->kind, MicStreamEvent::Kind::StreamError);
  EXPECT_EQ(second.event->text, "mic stream error: Timeout");
  EXPECT_TRUE(logs.contains("Mic stream error: Timeout"));
  // The queue is empty by now, but the channel stays open because the running stream's callbacks
  // still hold the sender.
  EXPECT_FALSE(errors.try_receive().closed);

  // `events` was moved into the stream, so destroying the stream removes the last sender although
  // `mic` itself lives on.
  mic->stream.reset();
  EXPECT_TRUE(errors.try_receive().closed);
}

TEST_F(MicStreamTest, BuildAndStartFailuresNameTheDevice) {
  struct Case {
    std::optional<std::string> open_error, start_error;
    bool vanish;
    std::string text;
  };
  // An open failure is worded by whether the device is still listed afterwards: if so the server's
  // message is included, if not the device is reported as unplugged. A start failure has one fixed
  // text, so "Bad state" does not appear in it.
  const Case cases[] = {
      {"Access denied", std::nullopt, false,
       "Failed to start microphone 'USB Mic': A backend-specific error has occurred: Failed to "
       "open the audio input: Access denied"},
      {"No such entity", std::nullopt, true,
       "Failed to start microphone 'USB Mic': The requested device is no longer available. For "
       "example, it has been unplugged."},
      {std::nullopt, "Bad state", false,
       "Failed to start microphone 'USB Mic': the device associated with the stream is no longer "
       "available"},
  };
  for (const auto& c : cases) {
    // Brings back the device that the vanishing case removes; the failure settings are not touched
    // by it and are set anew for each case.
    SetUp();
    audio.fail_open = c.open_error;
    audio.fail_start = c.start_error;
    audio.remove_on_failed_open = c.vanish;
    auto [events, errors] = mic_event_channel();
    auto mic = open_mic_stream(audio, std::nullopt, false, std::move(events));
    ASSERT_FALSE(mic);
    EXPECT_EQ(capture_error_text(mic.error()), c.text);
    // A failed open must leave nothing behind: the sender is gone, so the channel reads as closed,
    // and the stream is destroyed.
    EXPECT_TRUE(errors.try_receive().closed);
    EXPECT_FALSE(audio.last_stream_alive());
  }
}

// Against the test PulseAudio daemon.
class MicStreamPulseTest : public ::testing::Test {
protected:
  void SetUp() override {
    auto found = vorma::audio::testing::PulseTestEnv::find();
    if (!found) VORMA_SKIP_MISSING("no test PulseAudio server (tests/services/start-pulse.sh)");
    auto connected = vorma::audio::connect_pulse("vorma-tests");
    // A fatal failure here keeps the test body from running, so the tests can use `pulse` without
    // checking it.
    ASSERT_TRUE(connected) << connected.error().message;
    env = *found;
    pulse = *connected;
  }
  vorma::audio::testing::PulseTestEnv env;
  std::shared_ptr<vorma::audio::AudioSystem> pulse;
};

// The first listing must contain the test microphone and no monitor. The second looks for the
// sink's monitor by id, which PulseAudio forms from the sink's name and ".monitor".
TEST_F(MicStreamPulseTest, ListsTheRemappedMicrophoneAndMonitorsOnlyWithShowAll) {
  auto rows = list_input_devices(*pulse, false);
  bool mic = false;
  for (const auto& r : rows) {
    EXPECT_EQ(r.name.find("Monitor of"), std::string::npos) << r.name;
    if (r.endpoint_id == env.mic_source) {
      mic = true;
      EXPECT_EQ(r.name, "Test Microphone");
      EXPECT_TRUE(r.is_default);
    }
  }
  EXPECT_TRUE(mic);
  bool monitor = false;
  for (const auto& r : list_input_devices(*pulse, true))
    monitor |= r.endpoint_id == env.system_sink + ".monitor";
  EXPECT_TRUE(monitor);
}

TEST_F(MicStreamPulseTest, DefaultMicrophoneDeliversTheFedTone) {
  auto [events, errors] = mic_event_channel();
  auto mic = open_mic_stream(*pulse, std::nullopt, false, std::move(events));
  ASSERT_TRUE(mic) << capture_error_text(mic.error());
  EXPECT_EQ(mic->endpoint_id, env.mic_source);
  EXPECT_EQ(mic->sample_rate, 48000u);
  // The tone goes into the sink that feeds the microphone, so it has to pass through the server
  // and the record stream to reach the ring.
  vorma::audio::testing::TonePlayer tone(env.mic_feed_sink, 1000.0);
  ASSERT_TRUE(tone.running());

  std::vector<float> samples;
  std::vector<float> buffer(4800);
  // Bounds the wait, so a stream that delivers nothing fails the size check below instead of
  // hanging the test.
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  // Skip the first second (the player starting), then keep half a second.
  while (samples.size() < 72000 && std::chrono::steady_clock::now() < deadline) {
    // `pop` may return fewer than the 4800 samples asked for, or none, so only the part it filled
    // is appended.
    samples.insert(samples.end(), buffer.begin(),
                   buffer.begin() + static_cast<std::ptrdiff_t>(mic->samples.pop(buffer)));
    std::this_thread::sleep_for(10ms);
  }
  // 72000 samples are 1.5 seconds at 48000 Hz. The check must come before the span, which reads
  // samples 48000 to 71999.
  ASSERT_GE(samples.size(), 72000u);
  std::span<const float> tail(samples.data() + 48000, 24000);
  // The second measurement, at 1300 Hz, shows that the energy sits at the tone's frequency; loud
  // noise alone could pass the first.
  EXPECT_GT(vorma::audio::testing::tone_power(tail, 1000.0, 48000.0), 0.01);
  EXPECT_LT(vorma::audio::testing::tone_power(tail, 1300.0, 48000.0), 0.001);
  EXPECT_FALSE(errors.try_receive().event);
}

} // namespace
} // namespace vorma::app::audio_capture

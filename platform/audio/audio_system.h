// The audio devices of the machine: sources (microphones, sink monitors), sinks
// (outputs), other applications' playback and recording streams, record and
// playback streams and device change events. The Linux implementation talks to
// PulseAudio (also served by PipeWire's PulseAudio server); tests use a fake.
//
//   auto audio = vorma::audio::connect_pulse("vorma");
//   auto mics = (*audio)->input_devices(/*include_monitors=*/false);
//
// Blocking operations (everything but the stream's own callbacks) must not be
// called from inside a callback of this facility: callbacks run on the audio
// thread, which the blocking operations wait on. Such a call fails at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-core/error.h"

namespace vorma::audio {

// Sample encodings a record stream can deliver (little-endian, interleaved).
enum class SampleFormat : std::uint8_t { U8, I16, I24, I32, F32 };

// "u8", "s16le", "s24le", "s32le", "float32le".
std::string_view sample_format_name(SampleFormat format);
std::size_t bytes_per_sample(SampleFormat format);

// Speaker positions of a channel map, in the server's terms.
enum class ChannelPosition : std::uint8_t {
  Mono,
  FrontLeft,
  FrontRight,
  FrontCenter,
  Lfe,
  RearLeft,
  RearRight,
  RearCenter,
  SideLeft,
  SideRight,
  FrontLeftOfCenter,
  FrontRightOfCenter,
  Other, // auxiliary and top positions
};

struct SampleSpec {
  SampleFormat format = SampleFormat::F32;
  std::uint32_t rate = 48000;
  std::uint8_t channels = 1;
  bool operator==(const SampleSpec&) const = default;
};

// One source (input) or sink (output).
struct DeviceInfo {
  std::uint32_t index = 0;
  std::string id;          // the server's stable device name, used to open it
  std::string description; // the name shown to the user; may be empty
  bool is_default = false;
  bool is_monitor = false;    // a source that is the monitor of a sink
  std::string monitor_of;     // sources: the monitored sink's id, else empty
  std::string monitor_source; // sinks: the id of their monitor source
  std::string form_factor;    // property device.form_factor: "microphone", "headset", ...
  std::string bus;            // property device.bus: "usb", "bluetooth", "pci", ...
  std::string device_class;   // property device.class: "sound", "monitor", "filter", ...
  bool hardware = false;      // backed by a hardware device
  bool hardware_volume = false;
  SampleSpec native;                        // the device's own format, rate and channel count
  std::vector<ChannelPosition> channel_map; // the device's own channel positions
};

// Another application's playback stream (a sink input) or recording stream (a
// source output).
struct ClientStream {
  std::uint32_t index = 0;
  std::uint32_t device_index = 0; // the sink (or source) it plays to (or records from)
  std::string name;               // the stream's media name
  std::string application;        // property application.name
  std::optional<std::int64_t> process_id;
  std::string binary; // property application.process.binary
  bool corked = false;
  SampleSpec spec;
};

// A sink's volume: per channel in dB (0 is full scale, -inf silent).
struct SinkVolume {
  std::vector<double> channel_db;
  bool muted = false;
  bool hardware_volume = false;
};

enum class DeviceKind : std::uint8_t { Source, Sink, SinkInput, SourceOutput, Server };
enum class DeviceChange : std::uint8_t { Added, Changed, Removed };

struct DeviceEvent {
  DeviceKind kind;
  DeviceChange change;
  std::uint32_t index; // the object's index; unused for Server (defaults changed)
};

// One delivered buffer of interleaved samples; a hole (lost data) has no data
// and `size` bytes of what is missing.
struct RecordPacket {
  const std::byte* data = nullptr;
  std::size_t size = 0;
  bool hole = false;
};

enum class StreamFailure : std::uint8_t {
  DeviceLost, // the device went away (unplugged, module unloaded, server gone)
  Failed,     // any other failure
};

struct RecordRequest {
  // The source to record; empty for the server's default source. With
  // `monitor_sink_input` set and an empty id, the monitor of the sink that
  // input plays to.
  std::string source_id;
  // Record only this playback stream (through its sink's monitor).
  std::optional<std::uint32_t> monitor_sink_input;
  SampleSpec spec;
  // Size of one delivered fragment. The server's default buffers about two
  // seconds, which loses the first second of a recording.
  std::uint32_t fragment_ms = 20;
  std::string stream_name = "capture";
  // The channel positions to deliver; empty: the server's default for the count.
  std::vector<ChannelPosition> channel_map;
  // Never moved to another source: losing the source fails the stream.
  bool stay_on_device = false;
  // Called on the audio thread for every buffer; must not block.
  std::function<void(const RecordPacket&)> on_data;
  // Called on the audio thread once when the stream fails.
  std::function<void(StreamFailure, const std::string& text)> on_failure;
};

// A connected record stream. Delivery starts with `start`; destroying the
// stream stops delivery (never destroy it from one of its own callbacks).
class RecordStream {
public:
  virtual ~RecordStream() = default;
  virtual Status start() = 0;
  // The format the server delivers (what was asked for: the server converts).
  virtual SampleSpec spec() const = 0;
  // The id of the source actually recorded.
  virtual std::string device_id() const = 0;
  // The stream's current latency in microseconds (0 when unknown).
  virtual std::uint64_t latency_us() const = 0;
};

struct PlaybackRequest {
  // The sink to play to; empty for the server's default sink.
  std::string sink_id;
  // Only float32 is played; the server converts to the sink's own format.
  SampleSpec spec;
  // The channel positions of the samples; empty: the server's default for the count.
  std::vector<ChannelPosition> channel_map;
  // The latency the server is asked to keep buffered: small, so that what is
  // written is heard soon and the played position follows it closely.
  std::uint32_t latency_ms = 80;
  std::string stream_name = "playback";
  // Never moved to another sink: losing the sink fails the stream.
  bool stay_on_device = false;
  // Called on the audio thread whenever the server wants samples: fill all of
  // `interleaved` (whole frames, zeroed beforehand); must not block.
  std::function<void(std::span<float> interleaved)> on_write;
  // Called on the audio thread once when the stream fails.
  std::function<void(StreamFailure, const std::string& text)> on_failure;
};

// What a playback stream keeps buffered ahead of the loudspeaker, in frames
// at `rate`.
struct PlaybackBuffer {
  std::uint64_t frames = 0;
  std::uint32_t rate = 0;
  bool operator==(const PlaybackBuffer&) const = default;
};

// A connected playback stream, corked (silent, its clock stopped) until
// `start`. Destroying it stops playback (never from one of its own callbacks).
class PlaybackStream {
public:
  virtual ~PlaybackStream() = default;
  virtual Status start() = 0;
  virtual SampleSpec spec() const = 0;
  // The id of the sink actually played to.
  virtual std::string device_id() const = 0;
  // Frames the sink has played out since the stream began, counted in the
  // frames `on_write` filled: from the server's timing, never decreasing; it
  // stands still while the sink is suspended and after the stream failed.
  // Callable from any thread, its callbacks included.
  virtual std::uint64_t played_frames() const = 0;
  // The buffer the server granted the stream when it connected: what has
  // been written but not yet heard. None when the server did not say.
  virtual std::optional<PlaybackBuffer> buffer() const { return std::nullopt; }
};

// Ends a subscription when destroyed.
class Subscription {
public:
  virtual ~Subscription() = default;
};

class AudioSystem {
public:
  virtual ~AudioSystem() = default;

  // Sources in the server's order; sink monitors only with `include_monitors`.
  virtual Result<std::vector<DeviceInfo>> input_devices(bool include_monitors) = 0;
  // Sinks in the server's order.
  virtual Result<std::vector<DeviceInfo>> output_devices() = 0;
  // The default source and sink, absent when the server has none.
  virtual Result<std::optional<DeviceInfo>> default_input() = 0;
  virtual Result<std::optional<DeviceInfo>> default_output() = 0;
  // The system loop-back: the monitor source of the default sink.
  virtual Result<std::string> default_output_monitor() = 0;

  // Other applications' playback streams, and who holds an input device.
  virtual Result<std::vector<ClientStream>> sink_inputs() = 0;
  virtual Result<std::vector<ClientStream>> source_outputs() = 0;

  // A sink's volume; changes arrive as Sink Changed events.
  virtual Result<SinkVolume> sink_volume(const std::string& sink_id) = 0;
  // Sets a sink's master mute.
  virtual Status set_sink_mute(const std::string& sink_id, bool mute) {
    (void)mute;
    return fail("Cannot mute {}: this audio system has no mute", sink_id);
  }

  // Calls `on_event` on the audio thread for every change until the handle goes.
  virtual Result<std::unique_ptr<Subscription>>
  subscribe(std::function<void(const DeviceEvent&)> on_event) = 0;

  // Connects a record stream, corked until `start`.
  virtual Result<std::unique_ptr<RecordStream>> open_record(RecordRequest request) = 0;

  // Connects a playback stream, corked until `start`.
  virtual Result<std::unique_ptr<PlaybackStream>> open_playback(PlaybackRequest request) = 0;
};

// Connects to the PulseAudio server `server` (a server string such as
// "unix:/run/user/1000/pulse/native"); empty: $PULSE_SERVER or the user's default.
Result<std::shared_ptr<AudioSystem>> connect_pulse(std::string client_name,
                                                   std::string server = "");

} // namespace vorma::audio

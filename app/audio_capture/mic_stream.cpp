/*
 * Filters the server's input devices for a picker and opens one of them as a mono f32 stream.
 * Opening runs in a fixed order: resolve the device, choose a format from what it offers, build
 * the ring, hand the ring's producer and the event sender to the callbacks, then open and start
 * the stream. From then on audio flows from the data callback through a converter into the ring,
 * and failures flow through the event channel. An early return destroys whatever was built, so the
 * event receiver sees the channel close.
 */
#include "app/audio_capture/mic_stream.h"

#include <unicode/unistr.h>

#include <array>
#include <string_view>
#include <utility>

#include "app/audio_capture/mic_device_layer.h"
#include "vorma-core/log.h"

namespace vorma::app::audio_capture {
namespace {

constexpr std::string_view kMic = "audio_capture::mic";
constexpr std::string_view kPick = "audio_capture::mic_pick";

// Loop-back and virtual inputs that present themselves as microphones.
constexpr std::array<std::string_view, 30> kDenyList = {
    "Stereo Mix",
    "What U Hear",
    "Wave Out Mix",
    "Wave Mix",
    "Loopback",
    "Rec. Playback",
    "CABLE Output",
    "CABLE-A Output",
    "CABLE-B Output",
    "CABLE-C Output",
    "CABLE-D Output",
    "VB-Audio",
    "VoiceMeeter",
    "NVIDIA Broadcast",
    "RTX Voice",
    "Krisp",
    "Microsoft Teams Audio",
    "Discord Virtual Audio",
    "Zoom Audio Device",
    "Voicemod",
    "OBS-Camera",
    "OBS Virtual",
    "Streamlabs Virtual",
    "Elgato Sound Capture",
    "Razer Synapse Virtual",
    "SteelSeries Sonar Virtual",
    "EpocCam",
    "iVCam",
    "Mapper - In",
    "Primary Sound Capture Driver",
};

// The layer's text for a device that went away.
constexpr std::string_view kDeviceNotAvailable =
    "The requested device is no longer available. For example, it has been unplugged.";

// Lowercases through ICU rather than byte by byte, so device names with letters outside ASCII also
// compare without regard to case. Both sides of each comparison in this code go through here.
std::string lower(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower()
      .toUTF8String(out);
  return out;
}

// An entry matches anywhere in the name, because drivers often add their own text: "Stereo Mix
// (Realtek Audio)" is caught by "Stereo Mix".
bool deny_listed(std::string_view name) {
  const std::string lowered = lower(name);
  for (std::string_view entry : kDenyList)
    if (lowered.find(lower(entry)) != std::string::npos) return true;
  return false;
}

// Which input devices the picker keeps; counts what it drops.
struct Counters {
  // After a listing, `raw` equals the sum of the other fields, since each device adds to exactly
  // one of them. `keep` counts three kinds of drop; the caller counts the unnamed and kept
  // devices.
  std::size_t raw = 0, unnamed = 0, virtual_ = 0, form_factor = 0, deny_list = 0, kept = 0;
};

// The tests run from interface to device type to name, and the first that fails decides the
// counter. A virtual device with a deny-listed name therefore counts as virtual only.
bool keep(const vorma::audio::DeviceInfo& device, Counters& counters) {
  const MicInterfaceType interface = mic_interface_type(device);
  if (interface == MicInterfaceType::Virtual) {
    ++counters.virtual_;
    return false;
  }
  switch (mic_device_type(device.form_factor)) {
  case MicDeviceType::Microphone:
  case MicDeviceType::Headset: break;
  // A missing or unrecognised form factor is not enough to drop a device if its interface is a
  // physical one. An "internal" source on the pci bus has type Unknown but interface BuiltIn, so
  // it stays; with no bus either, it goes.
  case MicDeviceType::Unknown:
    if (interface == MicInterfaceType::BuiltIn || interface == MicInterfaceType::Usb ||
        interface == MicInterfaceType::Bluetooth || interface == MicInterfaceType::Line ||
        interface == MicInterfaceType::Spdif)
      break;
    ++counters.form_factor;
    return false;
  default: ++counters.form_factor; return false;
  }
  if (deny_listed(device.description)) {
    ++counters.deny_list;
    return false;
  }
  return true;
}

// The device a stored UID names: by id first, then by name, ignoring case.
std::optional<vorma::audio::DeviceInfo> pick_by_uid(vorma::audio::AudioSystem& audio,
                                                    const std::string& uid) {
  auto devices = audio.input_devices(true);
  // A failed enumeration looks the same to the caller as a UID that matches nothing.
  if (!devices) return std::nullopt;
  const std::string wanted = lower(uid);
  // The ids of all devices are tried before any name, so a device whose name happens to equal
  // another's id cannot win by being listed earlier. Empty ids and names are skipped, so an empty
  // UID matches nothing.
  for (const auto& d : *devices)
    if (!d.id.empty() && lower(d.id) == wanted) return d;
  for (const auto& d : *devices)
    if (!d.description.empty() && lower(d.description) == wanted) return d;
  return std::nullopt;
}

// State the data and error callbacks own for the life of the stream.
struct CallbackState {
  SampleProducer producer;
  // The sender lives only in this state, so the channel closes when the callbacks are destroyed
  // with their stream.
  MicEventSender events;
  std::uint16_t channels = 1;
};

} // namespace

std::vector<MicDeviceEntry> list_input_devices(vorma::audio::AudioSystem& audio, bool show_all) {
  std::optional<std::string> default_name;
  // The default is remembered by name, so every listed device sharing that name is marked as
  // default. If the query fails or the default has no name, no row is marked.
  if (auto def = audio.default_input(); def && *def && !(*def)->description.empty())
    default_name = (*def)->description;

  auto devices = audio.input_devices(true);
  if (!devices) return {};
  Counters counters;
  std::vector<MicDeviceEntry> rows;
  for (const auto& device : *devices) {
    ++counters.raw;
    // This applies even with `show_all`, because the name also serves as the row's `device_uid`.
    if (device.description.empty()) {
      ++counters.unnamed;
      continue;
    }
    if (!show_all && !keep(device, counters)) continue;
    rows.push_back({device.description, device.description,
                    default_name && *default_name == device.description, device.id});
    ++counters.kept;
  }
  log::info(kMic,
            "Mic enumeration: {} raw → {} kept (dropped {} unnamed, {} virtual, {} form-factor, {} "
            "deny-list; show_all={})",
            counters.raw, counters.kept, counters.unnamed, counters.virtual_, counters.form_factor,
            counters.deny_list, show_all);
  return rows;
}

std::expected<MicStream, CaptureError>
open_mic_stream(vorma::audio::AudioSystem& audio, const std::optional<std::string>& selected_uid,
                bool strict, MicEventSender events) {
  // 1. The device.
  std::optional<vorma::audio::DeviceInfo> device;
  std::optional<std::string> matched_uid;
  if (selected_uid) {
    device = pick_by_uid(audio, *selected_uid);
    if (device) {
      // Keeps the caller's spelling, not the device's. After a fallback it stays empty, which
      // tells the caller that the stored choice was not honoured.
      matched_uid = *selected_uid;
    } else if (strict) {
      log::warn(kPick, "Selected mic device '{}' not found", *selected_uid);
      return std::unexpected(CaptureError::no_input_device());
    } else {
      log::warn(kPick, "Selected mic device '{}' not found, falling back to default",
                *selected_uid);
    }
  }
  // Reached without a UID, or with an unmatched one when not strict. A failed query and a server
  // with no default give the same error.
  if (!device) {
    auto def = audio.default_input();
    if (!def || !*def) return std::unexpected(CaptureError::no_input_device());
    device = std::move(**def);
  }

  // 2. Its names.
  const std::optional<std::string> error_name =
      device->description.empty() ? std::nullopt : std::optional(device->description);
  // The placeholder is for display and logging; `error_name` stays empty for an unnamed device, so
  // errors do not present "Microphone" as its real name.
  const std::string device_name = error_name.value_or("Microphone");
  const std::optional<std::string> endpoint_id =
      device->id.empty() ? std::nullopt : std::optional(device->id);
  log::info(kMic, "Mic device: {}", device_name);

  // 3. What it offers.
  const std::vector<InputConfigRange> ranges = supported_input_configs(*device);
  if (ranges.empty())
    return std::unexpected(CaptureError::mic_start("it offers no input formats", error_name));
  for (std::size_t i = 0; i < ranges.size(); ++i)
    log::trace(kMic, "Mic config option {}: {}, {}-{} Hz, {} ch", i,
               mic_format_name(ranges[i].format), ranges[i].min_rate, ranges[i].max_rate,
               ranges[i].channels);

  // 4-6. The format.
  std::optional<std::uint32_t> nominal;
  if (device->native.rate >= 16000) {
    nominal = device->native.rate;
  } else {
    log::debug(kMic,
               "Mic device nominal rate {} Hz below the 16000 Hz floor; using static rate ladder",
               device->native.rate);
  }
  const MicConfigChoice choice = choose_mic_config(ranges, nominal);

  // 7.
  if (nominal && *nominal != choice.rate)
    log::info(kMic, "Mic device nominal rate {} Hz not used; opening at {}", *nominal, choice.rate);
  // A low rate is only warned about: a device offering nothing but 8000 Hz still opens at 8000.
  if (choice.rate < 16000)
    log::warn(kMic,
              "Mic sample rate {} Hz is below 16000Hz minimum — speech detection will be "
              "degraded. Consider using a different microphone.",
              choice.rate);
  log::info(kMic, "Mic config: {} Hz, {} ch, {}", choice.rate, choice.channels,
            mic_format_name(choice.format));

  // 8. The ring.
  SampleRingPair ring = make_sample_ring(kSampleRingCapacity);
  // Taken before the consumer is moved into the result below.
  OverflowCounter overflow = ring.consumer.overflow();

  // 9. The stream.
  vorma::audio::SampleFormat wire;
  void (*convert)(std::span<const std::byte>, std::uint16_t, SampleProducer&) = nullptr;
  // The wire format and its converter are set together, since the converter reads the raw packet
  // bytes as exactly that sample type.
  switch (choice.format) {
  case MicSampleFormat::I16:
    wire = vorma::audio::SampleFormat::I16;
    convert = &push_mono_i16;
    break;
  case MicSampleFormat::F32:
    wire = vorma::audio::SampleFormat::F32;
    convert = &push_mono_f32;
    break;
  default:
    // The server delivers no unsigned 16-bit samples, so U16 never reaches here.
    log::error(kMic, "Unsupported sample format: {}", mic_format_name(choice.format));
    return std::unexpected(CaptureError::format_unavailable());
  }

  // Both callbacks share this state, so it lasts until the later of them is destroyed.
  auto state = std::make_shared<CallbackState>();
  state->producer = std::move(ring.producer);
  state->events = std::move(events);
  state->channels = choice.channels;

  vorma::audio::RecordRequest request;
  request.source_id = device->id;
  request.spec = {wire, choice.rate, static_cast<std::uint8_t>(choice.channels)};
  request.fragment_ms = 20;
  request.stream_name = "microphone";
  request.on_data = [state, convert](const vorma::audio::RecordPacket& packet) {
    // A hole adds no samples, not even silence, so the ring's contents close up over the gap.
    if (packet.hole || !packet.data) return;
    convert({packet.data, packet.size}, state->channels, state->producer);
  };
  request.on_failure = [state](vorma::audio::StreamFailure failure, const std::string& text) {
    // For a lost device the server's own text is replaced by a fixed one, in the log and in the
    // event alike; other failures pass their text on.
    const bool lost = failure == vorma::audio::StreamFailure::DeviceLost;
    const std::string error = lost ? std::string(kDeviceNotAvailable) : text;
    log::error(kMic, "Mic stream error: {}", error);
    if (lost)
      state->events.send({MicStreamEvent::Kind::DeviceLost, "mic device no longer available"});
    else
      state->events.send({MicStreamEvent::Kind::StreamError, "mic stream error: " + error});
  };

  auto stream = audio.open_record(std::move(request));
  if (!stream) {
    // Whether the device is still there tells a vanished device from any other failure.
    auto devices = audio.input_devices(true);
    // Stays false if this second enumeration fails too, and the error then reports the device as
    // gone.
    bool present = false;
    if (devices)
      for (const auto& d : *devices)
        present |= d.id == device->id;
    std::string text = present ? "A backend-specific error has occurred: " + stream.error().message
                               : std::string(kDeviceNotAvailable);
    return std::unexpected(CaptureError::mic_start(std::move(text), error_name));
  }

  // 10. Start.
  if (auto started = (*stream)->start(); !started)
    return std::unexpected(CaptureError::mic_start(
        "the device associated with the stream is no longer available", error_name));

  MicStream mic;
  mic.stream = std::move(*stream);
  mic.device_name = device_name;
  mic.selected_uid = std::move(matched_uid);
  mic.endpoint_id = endpoint_id;
  mic.samples = std::move(ring.consumer);
  mic.overflow = std::move(overflow);
  mic.sample_rate = choice.rate;
  return mic;
}

} // namespace vorma::app::audio_capture

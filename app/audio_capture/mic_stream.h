// The microphone: the filtered list the device picker shows, and an open
// capture stream that delivers mono f32 samples at the device's own rate into a
// sample ring, reporting a lost or failing device on the device-error channel.
//
//   auto [events, errors] = mic_event_channel();
//   auto mic = open_mic_stream(audio, settings.selected_mic, false, std::move(events));
//   if (!mic) return fail(capture_error_text(mic.error()));
//   aec.start(std::move(mic->samples), mic->sample_rate);
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/audio_capture/capture_types.h"
#include "app/audio_capture/mic_events.h"
#include "platform/audio/audio_system.h"

namespace vorma::app::audio_capture {

// One row of the microphone picker.
struct MicDeviceEntry {
  std::string device_uid; // the device's name
  std::string name;
  bool is_default = false; // has the default input's name
  std::string endpoint_id; // the server's device id
};

// The microphones to offer, in the server's order. `show_all` keeps loop-backs,
// virtual devices and deny-listed names. Never fails: an enumeration failure
// gives an empty list.
std::vector<MicDeviceEntry> list_input_devices(vorma::audio::AudioSystem& audio, bool show_all);

// An open microphone. Destroying it stops capture; the samples stay readable.
struct MicStream {
  std::unique_ptr<vorma::audio::RecordStream> stream;
  std::string device_name;
  std::optional<std::string> selected_uid; // the requested UID when a device matched it
  std::optional<std::string> endpoint_id;
  SampleConsumer samples;
  OverflowCounter overflow;
  std::uint32_t sample_rate = 0;
};

// Opens the microphone with the stored UID (by device id, then by name, both
// ignoring case) or the default input. With `strict`, an unmatched UID fails
// instead of falling back to the default. `events` moves into the stream.
std::expected<MicStream, CaptureError>
open_mic_stream(vorma::audio::AudioSystem& audio, const std::optional<std::string>& selected_uid,
                bool strict, MicEventSender events);

} // namespace vorma::app::audio_capture

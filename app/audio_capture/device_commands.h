// The audio device commands of the front end's pickers and health banner: the
// microphones and outputs to choose from, and the clearing of stored device
// choices that capture reported as stale. They reach the sound server through
// the `AudioSystemHolder` registered on the application handle.
//
//   app.manage(vorma::app::audio_capture::pulse_audio_holder());   // at start-up
//   CommandResult rows = audio_list_input_devices_command(call);   // [{deviceUid, ...}]
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/audio_capture/health_events.h"
#include "app/audio_capture/mic_stream.h"
#include "app/commands/command_context.h"
#include "platform/audio/audio_system.h"

namespace vorma::app::audio_capture {

// The application's connection to the sound server, made on first use. A
// failed connection is retried on the next use, so a server that starts after
// the application is still found.
class AudioSystemHolder {
public:
  using Connect = std::function<Result<std::shared_ptr<vorma::audio::AudioSystem>>()>;

  explicit AudioSystemHolder(Connect connect) : connect_(std::move(connect)) {}
  // A holder of an existing system (tests register a fake this way).
  explicit AudioSystemHolder(std::shared_ptr<vorma::audio::AudioSystem> system);

  // The connected system, or why there is none.
  Result<std::shared_ptr<vorma::audio::AudioSystem>> get();

private:
  std::mutex mutex_;
  Connect connect_;
  std::shared_ptr<vorma::audio::AudioSystem> system_;
};

// A holder that connects to PulseAudio as "vorma".
std::shared_ptr<AudioSystemHolder> pulse_audio_holder();

// One row of the output picker.
struct OutputDeviceEntry {
  std::string id;
  std::string name; // "Unknown output" when the device has no description
  bool is_default = false;
};

inline constexpr std::string_view kUnknownOutputName = "Unknown output";
inline constexpr std::string_view kClearRejectedText = "Couldn't update the audio settings.";
inline constexpr std::string_view kClearNotSavedText = "Couldn't save the change.";

// {"deviceUid", "name", "isDefault", "endpointId"}.
OrderedJson to_json(const MicDeviceEntry& entry);
// {"id", "name", "isDefault"}.
OrderedJson to_json(const OutputDeviceEntry& entry);

// The outputs in the server's order; devices without an id are left out. Any
// enumeration failure gives an empty list and one warning.
std::vector<OutputDeviceEntry> list_output_devices(vorma::audio::AudioSystem& audio);

// The `selections` argument: an array of {deviceUid, channel}; other keys are
// ignored. The error is the detail of an argument error.
Result<std::vector<StaleSelection>> stale_selections_from_json(const Json& value);

// `[StaleSelection { device_uid: "X", channel: Mic }, ...]`, for the log.
std::string debug_text(const std::vector<StaleSelection>& selections);

// showAll (bool, required) -> array of input device rows.
CommandResult audio_list_input_devices_command(CommandContext& call);
// () -> array of output device rows.
CommandResult audio_list_output_devices_command(CommandContext& call);
// selections (array of StaleSelection) -> null.
CommandResult audio_clear_device_selection_command(CommandContext& call);

} // namespace vorma::app::audio_capture

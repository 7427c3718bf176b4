// The small value types of the settings document's top level: the capture and
// transcription enumerations and the chosen system-audio output.
//
//   if (s.auto_start_policy == AutoStartPolicy::Selective) ...
//   std::string_view text = to_string(s.asr_model_version);   // "v3"
#pragma once

#include <string>
#include <string_view>

#include "app/settings/settings_json_fwd.h"
#include "vorma-core/error.h"

namespace vorma::app::settings {

// How recordings start for detected calls. Unknown holds a string this version
// does not know and is written back as "unknown".
enum class AutoStartPolicy { AutoStart, Selective, PromptFirst, Manual, Unknown };

// Generation of speech-recognition models to load; unknown text reads as V3.
enum class AsrModelVersion { V2, Fast, V3 };

// Colour scheme of the interface; unknown text reads as System.
enum class ColorSchemePreference { Light, Dark, System };

// How voices matching speakers of past meetings are handled. Unknown holds an
// unrecognised string until validation turns it into Off.
enum class KnownSpeakerSuggestions { SuggestOnly, AutoAdd, Off, Unknown };

// Whether every voice on the microphone channel is the user. Unknown holds an
// unrecognised string until validation turns it into Off.
enum class AssumeMeOnMic { Off, OnCalls, Always, Unknown };

// The output device whose audio is recorded as the system channel.
struct SystemAudioOutput {
  std::string id;
  std::string name;
  bool operator==(const SystemAudioOutput&) const = default;
};

std::string_view to_string(AutoStartPolicy value);
std::string_view to_string(AsrModelVersion value);
std::string_view to_string(ColorSchemePreference value);
std::string_view to_string(KnownSpeakerSuggestions value);
std::string_view to_string(AssumeMeOnMic value);

// Each maps the document's string to its value, unknown text to the catch-all.
AutoStartPolicy auto_start_policy_from_string(std::string_view text);
AsrModelVersion asr_model_version_from_string(std::string_view text);
ColorSchemePreference color_scheme_preference_from_string(std::string_view text);
KnownSpeakerSuggestions known_speaker_suggestions_from_string(std::string_view text);
AssumeMeOnMic assume_me_on_mic_from_string(std::string_view text);

OrderedJson system_audio_output_to_json(const SystemAudioOutput& value);
// Reads {"id","name"}, both required.
Result<SystemAudioOutput> system_audio_output_from_json(const Json& value);

} // namespace vorma::app::settings

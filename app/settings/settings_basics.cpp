/*
 * Converts the enumerations and the system-audio output record between their C++ values and the
 * document's strings and JSON. Writing and reading an enumeration share one string table, so a
 * spelling is changed in a single place. The record goes through a field table that names each
 * key, its reader and the member it fills.
 */
#include "app/settings/settings_basics.h"

#include "app/settings/settings_json_read.h"

namespace vorma::app::settings {

using namespace internal;

namespace {
// The texts stand in the order of the enumerators: Selective has the value 1 and
// kAutoStartPolicy[1] is "selective". A new enumerator needs its text at the same position.
constexpr std::string_view kAutoStartPolicy[] = {"autoStart", "selective", "promptFirst", "manual",
                                                 "unknown"};
constexpr std::string_view kAsrModelVersion[] = {"v2", "fast", "v3"};
constexpr std::string_view kColorScheme[] = {"light", "dark", "system"};
constexpr std::string_view kKnownSpeaker[] = {"suggestOnly", "autoAdd", "off", "unknown"};
constexpr std::string_view kAssumeMeOnMic[] = {"off", "onCalls", "always", "unknown"};
} // namespace

std::string_view to_string(AutoStartPolicy v) { return enum_text(v, kAutoStartPolicy); }
std::string_view to_string(AsrModelVersion v) { return enum_text(v, kAsrModelVersion); }
std::string_view to_string(ColorSchemePreference v) { return enum_text(v, kColorScheme); }
std::string_view to_string(KnownSpeakerSuggestions v) { return enum_text(v, kKnownSpeaker); }
std::string_view to_string(AssumeMeOnMic v) { return enum_text(v, kAssumeMeOnMic); }

// "manual" gives Manual, while "later" gives Unknown, which to_string turns into "unknown"; the
// text that was read is not kept.
AutoStartPolicy auto_start_policy_from_string(std::string_view text) {
  return enum_from_text(text, kAutoStartPolicy, AutoStartPolicy::Unknown);
}
// The fallback is an ordinary value here, so callers cannot tell unrecognised text from a real
// "v3".
AsrModelVersion asr_model_version_from_string(std::string_view text) {
  return enum_from_text(text, kAsrModelVersion, AsrModelVersion::V3);
}
ColorSchemePreference color_scheme_preference_from_string(std::string_view text) {
  return enum_from_text(text, kColorScheme, ColorSchemePreference::System);
}
KnownSpeakerSuggestions known_speaker_suggestions_from_string(std::string_view text) {
  return enum_from_text(text, kKnownSpeaker, KnownSpeakerSuggestions::Unknown);
}
AssumeMeOnMic assume_me_on_mic_from_string(std::string_view text) {
  return enum_from_text(text, kAssumeMeOnMic, AssumeMeOnMic::Unknown);
}

OrderedJson system_audio_output_to_json(const SystemAudioOutput& value) {
  OrderedJson out = OrderedJson::object();
  out["id"] = value.id;
  out["name"] = value.name;
  return out;
}

Result<SystemAudioOutput> system_audio_output_from_json(const Json& value) {
  static const Field<SystemAudioOutput> kFields[] = {
      {"id", kRequired, &set<&SystemAudioOutput::id, read_string>},
      {"name", kRequired, &set<&SystemAudioOutput::name, read_string>},
  };
  return read_record(value, "struct SystemAudioOutput", SystemAudioOutput{}, kFields);
}

} // namespace vorma::app::settings

/*
 * Answers the front end's requests for microphone and output lists, and clears stored device
 * choices reported as stale. The list commands get the sound server from the registered holder,
 * turn each device into a JSON row, and answer with an empty array when no server can be reached.
 * The clearing command parses its argument completely before it touches any setting, changes the
 * store in one locked update, and publishes the result before it reports a failed save.
 */
#include "app/audio_capture/device_commands.h"

#include <algorithm>
#include <fmt/format.h>

#include "app/frame/state.h"
#include "app/settings/store.h"
#include "vorma-core/log.h"

namespace vorma::app::audio_capture {
namespace {

constexpr std::string_view kDevices = "audio::devices";
constexpr std::string_view kOutputs = "audio_capture::output_list";

std::string invalid_selections(const CommandContext& call, std::string_view detail) {
  return fmt::format("invalid args `selections` for command `{}`: {}", call.command(), detail);
}

// The holder's system, or null (logged by the caller's own rule).
std::shared_ptr<vorma::audio::AudioSystem> audio_system(CommandContext& call, std::string& why) {
  // `why` is written just on the null paths, so callers read it only after a null return.
  auto holder = call.app().managed<AudioSystemHolder>();
  if (!holder) {
    why = "no audio system registered";
    return nullptr;
  }
  auto system = holder->get();
  if (!system) {
    why = system.error().message;
    return nullptr;
  }
  return *system;
}

// Rust-style debug quoting of a text: quotes, backslashes and control
// characters escaped.
std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default:
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
        out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(static_cast<unsigned char>(c)));
      else
        out += c;
    }
  }
  out += '"';
  return out;
}

} // namespace

// `connect_` stays empty here, so `get` returns the given system and has nothing to fall back on
// if that is null.
AudioSystemHolder::AudioSystemHolder(std::shared_ptr<vorma::audio::AudioSystem> system)
    : system_(std::move(system)) {}

Result<std::shared_ptr<vorma::audio::AudioSystem>> AudioSystemHolder::get() {
  // The lock is held through the connection attempt, so callers arriving together wait for one
  // result instead of each opening a connection.
  std::lock_guard lock(mutex_);
  if (system_) return system_;
  if (!connect_) return fail("no audio system");
  // A failure returns before `system_` is set, which is what lets the next call try again.
  VORMA_ASSIGN_OR_RETURN(auto connected, connect_());
  system_ = std::move(connected);
  return system_;
}

std::shared_ptr<AudioSystemHolder> pulse_audio_holder() {
  // The lambda only stores how to connect; the server is first contacted in `get`.
  return std::make_shared<AudioSystemHolder>([] { return vorma::audio::connect_pulse("vorma"); });
}

OrderedJson to_json(const MicDeviceEntry& entry) {
  // Keys appear in the order they are assigned here, and the tests compare the dumped text.
  OrderedJson j = OrderedJson::object();
  j["deviceUid"] = entry.device_uid;
  j["name"] = entry.name;
  j["isDefault"] = entry.is_default;
  j["endpointId"] = entry.endpoint_id;
  return j;
}

OrderedJson to_json(const OutputDeviceEntry& entry) {
  OrderedJson j = OrderedJson::object();
  j["id"] = entry.id;
  j["name"] = entry.name;
  j["isDefault"] = entry.is_default;
  return j;
}

std::vector<OutputDeviceEntry> list_output_devices(vorma::audio::AudioSystem& audio) {
  // The default's id is compared byte for byte; without a default no row is.
  std::optional<std::string> default_id;
  // A failed lookup, a null default and a default with an empty id all leave `default_id` unset,
  // and the listing goes on without a marked row.
  if (auto def = audio.default_output(); def && *def && !(*def)->id.empty())
    default_id = (*def)->id;

  auto sinks = audio.output_devices();
  if (!sinks) {
    log::warn(kOutputs, "[outputs] render endpoints didn't enumerate");
    return {};
  }
  std::vector<OutputDeviceEntry> rows;
  for (const vorma::audio::DeviceInfo& sink : *sinks) {
    if (sink.id.empty()) continue;
    OutputDeviceEntry row;
    row.id = sink.id;
    row.name = sink.description.empty() ? std::string(kUnknownOutputName) : sink.description;
    row.is_default = default_id && *default_id == sink.id;
    rows.push_back(std::move(row));
  }
  return rows;
}

// All or nothing: the first bad element ends the parse with an error and no partial list.
// `deviceUid` is checked before `channel`, so an element lacking both reports `deviceUid`.
Result<std::vector<StaleSelection>> stale_selections_from_json(const Json& value) {
  if (!value.is_array())
    return fail("invalid type: {}, expected a sequence", std::string(value.type_name()));
  std::vector<StaleSelection> out;
  for (const Json& element : value) {
    if (!element.is_object())
      return fail("invalid type: {}, expected struct StaleSelection",
                  std::string(element.type_name()));
    auto uid = element.find("deviceUid");
    if (uid == element.end()) return fail("missing field `deviceUid`");
    if (!uid->is_string())
      return fail("invalid type: {}, expected a string", std::string(uid->type_name()));
    auto channel = element.find("channel");
    if (channel == element.end()) return fail("missing field `channel`");
    if (!channel->is_string())
      return fail("invalid type: {}, expected a string", std::string(channel->type_name()));
    const auto& name = channel->get_ref<const std::string&>();
    StaleSelection selection;
    selection.device_uid = uid->get<std::string>();
    // The match is case-sensitive: "Mic" is an unknown variant.
    if (name == "mic")
      selection.channel = CaptureChannel::Mic;
    else if (name == "system")
      selection.channel = CaptureChannel::System;
    else
      return fail("unknown variant `{}`, expected `mic` or `system`", name);
    out.push_back(std::move(selection));
  }
  return out;
}

std::string debug_text(const std::vector<StaleSelection>& selections) {
  std::string out = "[";
  for (std::size_t i = 0; i < selections.size(); ++i) {
    if (i > 0) out += ", ";
    out += fmt::format("StaleSelection {{ device_uid: {}, channel: {} }}",
                       debug_quoted(selections[i].device_uid),
                       selections[i].channel == CaptureChannel::Mic ? "Mic" : "System");
  }
  out += "]";
  return out;
}

CommandResult audio_list_input_devices_command(CommandContext& call) {
  // Read before the sound server is looked up, so a bad argument is an error even when no server
  // runs.
  VORMA_ASSIGN_OR_RETURN(auto show_all, call.arg<bool>("showAll"));
  OrderedJson rows = OrderedJson::array();
  std::string why;
  auto system = audio_system(call, why);
  if (!system) {
    // Like any enumeration failure: an empty picker.
    log::warn(kDevices, "Mic enumeration failed: {}", why);
    return rows;
  }
  for (const MicDeviceEntry& entry :
       vorma::app::audio_capture::list_input_devices(*system, show_all))
    rows.push_back(to_json(entry));
  return rows;
}

CommandResult audio_list_output_devices_command(CommandContext& call) {
  OrderedJson rows = OrderedJson::array();
  std::string why;
  auto system = audio_system(call, why);
  if (!system) {
    log::warn(kOutputs, "[outputs] no device enumerator");
    // The cause goes to a separate debug line, which keeps the warning's text fixed.
    log::debug(kOutputs, "[outputs] {}", why);
    return rows;
  }
  for (const OutputDeviceEntry& entry : list_output_devices(*system))
    rows.push_back(to_json(entry));
  return rows;
}

CommandResult audio_clear_device_selection_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto raw, call.arg<Json>("selections"));
  auto selections = stale_selections_from_json(raw);
  if (!selections) return fail(invalid_selections(call, selections.error().message));
  // Leaves before the log line and the update, so an empty list causes no write and no event.
  if (selections->empty()) return OrderedJson(nullptr);

  log::info(kDevices, "Clearing stale audio device selections: {}", debug_text(*selections));

  VORMA_ASSIGN_OR_RETURN(auto state, call.state());
  if (!state->settings) return fail(std::string(kClearRejectedText));
  settings::SettingsStore& store = *state->settings;

  // Channel and value must both match: a selection of "X" on the mic channel leaves an output with
  // id "X" alone.
  const auto names = [&](CaptureChannel channel, const std::string& value) {
    return std::ranges::any_of(*selections, [&](const StaleSelection& s) {
      return s.channel == channel && s.device_uid == value;
    });
  };
  // Compared and changed under the store's update lock, so a choice the user
  // makes meanwhile is never overwritten by a stale comparison. Written also
  // when nothing matched, which keeps every window's copy in step.
  auto change = store.update_with([&](const settings::Settings& current) {
    // Starts from a copy of the current settings, so fields other than the two choices below keep
    // their values, the dictation microphone among them.
    settings::Settings next = current;
    if (next.selected_mic_device_uid && names(CaptureChannel::Mic, *next.selected_mic_device_uid))
      next.selected_mic_device_uid.reset();
    if (next.system_audio_output && names(CaptureChannel::System, next.system_audio_output->id))
      next.system_audio_output.reset();
    return Result<settings::Settings>(std::move(next));
  });
  if (!change) return fail(std::string(kClearRejectedText));
  // Runs before the check for a save error because the change already holds in memory at this
  // point; returning first would leave the windows showing the old choice.
  settings::commit_settings_change(call.app(), *change);
  if (change->persist_error) {
    log::error(kDevices, "audio_clear_device_selection: persisting to settings failed: {}",
               *change->persist_error);
    // The caller gets an error although the choice is cleared for the running application; only
    // the saved copy is behind.
    return fail(std::string(kClearNotSavedText));
  }
  return OrderedJson(nullptr);
}

} // namespace vorma::app::audio_capture

#include "app/commands/dispatcher_commands.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>

#include "app/engine/import_batch.h"
#include "app/engine/speech_engine.h"
#include "app/session/session.h"
#include "app/settings/merge.h"
#include "app/settings/store.h"
#include "app/state.h"

namespace vorma::app {

namespace {

// Length of the well-formed UTF-8 sequence at the start of `s`, or 0.
std::size_t utf8_sequence(std::string_view s) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  std::uint8_t low = 0x80, high = 0xBF; // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF)
    length = 2;
  else if (lead == 0xE0)
    length = 3, low = 0xA0;
  else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF)
    length = 3;
  else if (lead == 0xED)
    length = 3, high = 0x9F; // no surrogates
  else if (lead == 0xF0)
    length = 4, low = 0x90;
  else if (lead >= 0xF1 && lead <= 0xF3)
    length = 4;
  else if (lead == 0xF4)
    length = 4, high = 0x8F;
  else
    return 0;
  if (s.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  return length;
}

// A folder path as text: every byte that is not part of valid UTF-8 becomes
// U+FFFD, so the answer can always be written.
std::string path_text(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  while (!path.empty()) {
    const std::size_t length = utf8_sequence(path);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      path.remove_prefix(1);
    } else {
      out.append(path.substr(0, length));
      path.remove_prefix(length);
    }
  }
  return out;
}

settings::AgentMode mode_from_name(std::string_view name) {
  return name == "onAddress" ? settings::AgentMode::OnAddress : settings::AgentMode::Silent;
}

// The `mode` argument, read leniently: a string, or an object whose only
// member names the mode and holds null. Anything else is an argument error.
struct ModeArgument {
  settings::AgentMode mode = settings::AgentMode::Silent;
};

[[noreturn]] void refuse_mode(const std::string& detail) {
  throw Json::type_error::create(302, detail, nullptr);
}

void from_json(const Json& value, ModeArgument& out) {
  if (value.is_string()) {
    out.mode = mode_from_name(value.get_ref<const std::string&>());
    return;
  }
  if (value.is_object()) {
    if (value.size() != 1)
      refuse_mode(
          fmt::format("expected an assistant mode, got an object with {} members", value.size()));
    const auto member = value.begin();
    if (!member->is_null())
      refuse_mode(fmt::format("the assistant mode `{}` takes no value", member.key()));
    out.mode = mode_from_name(member.key());
    return;
  }
  refuse_mode(fmt::format("expected an assistant mode, got {}", value.type_name()));
}

// The agents section as the partial of a settings update.
Json agents_partial_json(const settings::AgentSettings& agents) {
  return Json{{"agents", Json(settings::agent_settings_to_json(agents))}};
}

// The state's settings store; every built state has one.
Result<std::shared_ptr<settings::SettingsStore>> settings_store(CommandContext& call) {
  auto state = call.state();
  if (!state) return std::unexpected(state.error());
  if (!(*state)->settings) return fail("settings store not available");
  return (*state)->settings;
}

// The workspace id that applies now, before checking that it names a workspace.
std::optional<std::string> chosen_workspace(session::SessionRegistry& registry,
                                            const settings::AgentSettings& agents) {
  std::optional<std::string> choice;
  bool has_latest_meeting = false;
  {
    auto session = registry.lock_session();
    has_latest_meeting = session->last_meeting_id.has_value();
    if (has_latest_meeting) choice = session->agent_workspace_choice;
  }
  if (has_latest_meeting && choice) {
    if (*choice == "none") return std::nullopt;
    return choice;
  }
  return agents.active_id;
}

} // namespace

CommandResult agent_workspace_menu_command(CommandContext& call) {
  auto state = call.state();
  if (!state) return std::unexpected(state.error());
  auto store = settings_store(call);
  if (!store) return std::unexpected(store.error());
  const std::shared_ptr<const settings::Settings> now = (*store)->snapshot();
  const settings::AgentSettings& agents = now->agents;

  std::optional<std::string> id;
  if ((*state)->session)
    id = chosen_workspace(*(*state)->session, agents);
  else
    id = agents.active_id;

  OrderedJson current(nullptr);
  if (id && agents.identity) {
    const bool exists = std::ranges::any_of(
        agents.workspaces, [&](const settings::AgentWorkspace& w) { return w.id == *id; });
    if (exists) current = *id;
  }

  std::vector<const settings::AgentWorkspace*> order;
  order.reserve(agents.workspaces.size());
  for (const auto& workspace : agents.workspaces)
    order.push_back(&workspace);
  std::ranges::stable_sort(
      order, [](const settings::AgentWorkspace* a, const settings::AgentWorkspace* b) {
        if (!a->used_at) return false;
        return !b->used_at || *a->used_at > *b->used_at;
      });

  OrderedJson workspaces = OrderedJson::array();
  for (const settings::AgentWorkspace* workspace : order) {
    OrderedJson entry = OrderedJson::object();
    entry["id"] = workspace->id;
    entry["name"] = path_text(settings::workspace_display_name(*workspace));
    entry["dir"] = path_text(workspace->dir);
    workspaces.push_back(std::move(entry));
  }

  OrderedJson menu = OrderedJson::object();
  menu["current"] = std::move(current);
  menu["workspaces"] = std::move(workspaces);
  return menu;
}

CommandResult engine_get_models_ready_command(CommandContext& call) {
  auto store = settings_store(call);
  if (!store) return std::unexpected(store.error());
  const settings::AsrModelVersion version = (*store)->snapshot()->asr_model_version;
  // Until an engine is registered no model set can be loaded.
  const auto engine = call.app().managed<engine::SpeechEngine>();
  return OrderedJson(engine != nullptr && engine->models_ready_for(version));
}

CommandResult engine_get_import_batch_command(CommandContext& call) {
  const auto batch = call.app().managed<engine::ImportBatch>();
  if (!batch) return OrderedJson(nullptr);
  const std::optional<engine::ImportBatchStatus> status = engine::engine_get_import_batch(*batch);
  if (!status) return OrderedJson(nullptr);
  return engine::import_batch_status_to_json(*status);
}

CommandResult recording_cancel_pending_command(CommandContext& call) {
  auto state = call.state();
  if (!state) return std::unexpected(state.error());
  if ((*state)->session && (*state)->db)
    (void)session::cancel_parked_start((*state)->session->pending(), *(*state)->db);
  return OrderedJson(nullptr);
}

CommandResult settings_set_agent_mode_command(CommandContext& call) {
  auto mode = call.arg<ModeArgument>("mode");
  if (!mode) return std::unexpected(mode.error());
  auto found = settings_store(call);
  if (!found) return std::unexpected(found.error());
  settings::SettingsStore& store = **found;

  // Decided under the update lock, so a concurrent update cannot remove the
  // assistant between the check and the change.
  bool no_assistant = false;
  auto change =
      store.update_with([&](const settings::Settings& current) -> Result<settings::Settings> {
        if (!current.agents.identity) {
          no_assistant = true;
          return settings::merge_settings_partial(current, Json::object());
        }
        settings::AgentSettings agents = current.agents;
        agents.identity->mode = mode->mode;
        return settings::merge_settings_partial(current, agents_partial_json(agents));
      });
  if (!change) return std::unexpected(change.error());
  if (no_assistant) return fail("no assistant is set up");

  settings::commit_settings_change(call.app(), *change);
  if (auto writable = settings::check_settings_writable(*change->current); !writable)
    return fail("serialize settings: {}", writable.error().message);
  return settings::settings_to_value(*change->current);
}

} // namespace vorma::app

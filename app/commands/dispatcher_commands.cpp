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
#include "vorma-core/utf8.h"

namespace vorma::app {

namespace {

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
    entry["name"] = to_valid_utf8(settings::workspace_display_name(*workspace));
    entry["dir"] = to_valid_utf8(workspace->dir);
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

#include "app/recording/call_apps_list.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <set>
#include <vector>

#include "app/frame/blocking.h"
#include "app/frame/chooser.h"
#include "app/frame/state.h"
#include "app/recording/outlook.h"
#include "app/recording/recent_unknown_apps.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "app/text/unicode.h"
#include "platform/shell/shell.h"
#include "vorma-core/error.h"
#include "vorma-core/utf8.h"

namespace vorma::app::recording {

namespace {

constexpr const char* kPickTitle = "Add a meeting app";
constexpr const char* kPickFilter = "Programs";

std::string id_name(std::string_view id) {
  if (auto row = process_id_entry(id)) return std::string(row->label);
  return std::string(id);
}

bool contains(const std::vector<std::string>& list, std::string_view value) {
  return std::ranges::find(list, value) != list.end();
}

// Only the first item of a list with a given wider form offers it.
class WiderForms {
public:
  OrderedJson offer(std::string_view id) {
    auto wider = wider_id(id);
    if (!wider || !offered_.insert(*wider).second) return nullptr;
    return *wider;
  }

private:
  std::set<std::string> offered_;
};

OrderedJson id_item(std::string_view id, WiderForms& wider) {
  OrderedJson item = OrderedJson::object();
  item["id"] = id;
  item["name"] = id_name(id);
  item["wider"] = wider.offer(id);
  return item;
}

OrderedJson seen_json(std::span<const SeenApp> seen, const KnownAppsView& view) {
  OrderedJson out = OrderedJson::array();
  for (const auto& app : seen) {
    if (!std::holds_alternative<AppUnknown>(classify_app_process(view, app.id))) continue;
    OrderedJson item = OrderedJson::object();
    item["id"] = app.id;
    item["name"] = app.id;
    item["live"] = app.live;
    item["lastSeen"] = std::isfinite(app.last_seen) ? OrderedJson(app.last_seen) : nullptr;
    out.push_back(std::move(item));
  }
  return out;
}

OrderedJson user_apps_json(const KnownAppsView& view, const settings::CallAppsSettings& call_apps) {
  OrderedJson out = OrderedJson::array();
  for (const auto& app : call_apps.apps) {
    OrderedJson item = OrderedJson::object();
    item["key"] = app.key;
    item["name"] = app.name;
    item["browser"] = app.browser;
    const auto index = known_app_from_key(view, app.key);
    item["behaviour"] = settings::to_string(index ? behaviour_for(view, *index) : Behaviour::Ask);
    OrderedJson ids = OrderedJson::array();
    WiderForms wider;
    for (const auto& id : app.ids)
      ids.push_back(id_item(id, wider));
    item["ids"] = std::move(ids);
    out.push_back(std::move(item));
  }
  return out;
}

enum class IdState { Own, Ignored, Moved, Added };

struct BuiltInId {
  std::string id;
  IdState state;
  std::string moved_to;
};

int state_rank(IdState state) {
  switch (state) {
  case IdState::Own:
  case IdState::Ignored: return 0;
  case IdState::Moved: return 1;
  case IdState::Added: break;
  }
  return 2;
}

OrderedJson state_json(const BuiltInId& entry) {
  OrderedJson state = OrderedJson::object();
  switch (entry.state) {
  case IdState::Own: state["kind"] = "own"; break;
  case IdState::Ignored: state["kind"] = "ignored"; break;
  case IdState::Moved:
    state["kind"] = "moved";
    state["to"] = entry.moved_to;
    break;
  case IdState::Added: state["kind"] = "added"; break;
  }
  return state;
}

std::vector<BuiltInId> builtin_ids(std::size_t index, const settings::CallAppsSettings& call_apps) {
  std::vector<BuiltInId> ids;
  const auto listed = [&](std::string_view id) {
    return std::ranges::any_of(ids, [&](const BuiltInId& entry) { return entry.id == id; });
  };
  // An id in two tables (a Flatpak id equal to a bundle id) is listed once.
  for (auto platform : {ProcessPlatform::MacOs, ProcessPlatform::Windows, ProcessPlatform::Linux})
    for (const auto& row : process_id_table(platform)) {
      if (row.index != index || listed(row.id)) continue;
      BuiltInId entry{std::string(row.id), IdState::Own, {}};
      if (contains(call_apps.ignored, row.id)) {
        entry.state = IdState::Ignored;
      } else {
        for (const auto& app : call_apps.apps)
          if (contains(app.ids, row.id)) {
            entry.state = IdState::Moved;
            entry.moved_to = app.name;
            break;
          }
      }
      ids.push_back(std::move(entry));
    }
  const auto key = std::string(known_call_apps()[index].key);
  if (auto added = call_apps.additions.find(key); added != call_apps.additions.end())
    for (const auto& id : added->second)
      ids.push_back({id, IdState::Added, {}});
  std::ranges::stable_sort(ids, {}, [](const BuiltInId& entry) { return state_rank(entry.state); });
  return ids;
}

OrderedJson builtin_json(const KnownAppsView& view, const settings::CallAppsSettings& call_apps) {
  OrderedJson out = OrderedJson::array();
  const auto table = known_call_apps();
  for (std::size_t i = 0; i < table.size(); ++i) {
    const auto& app = table[i];
    if (!app.runs_here) continue;
    OrderedJson item = OrderedJson::object();
    item["key"] = app.key;
    item["name"] = app.name;
    item["browser"] = app.browser;
    item["example"] = app.example ? OrderedJson(*app.example) : nullptr;
    item["ignored"] = (view.ignored_builtin & (CallAppMask{1} << i)) != 0;
    item["behaviour"] = settings::to_string(behaviour_for(view, i));
    OrderedJson ids = OrderedJson::array();
    WiderForms wider;
    for (const auto& entry : builtin_ids(i, call_apps)) {
      OrderedJson id = OrderedJson::object();
      id["id"] = entry.id;
      id["name"] = id_name(entry.id);
      id["platform"] = process_id_platform(entry.id);
      id["state"] = state_json(entry);
      id["wider"] = wider.offer(entry.id);
      ids.push_back(std::move(id));
    }
    item["ids"] = std::move(ids);
    out.push_back(std::move(item));
  }
  return out;
}

OrderedJson ignored_json(const settings::CallAppsSettings& call_apps) {
  OrderedJson out = OrderedJson::array();
  WiderForms wider;
  for (const auto& entry : call_apps.ignored) {
    OrderedJson item = OrderedJson::object();
    item["id"] = entry;
    if (auto index = known_app_index(entry)) {
      if (!known_call_apps()[*index].runs_here) continue;
      item["name"] = known_call_apps()[*index].name;
      item["builtIn"] = true;
      item["wider"] = nullptr;
    } else {
      item["name"] = id_name(entry);
      item["builtIn"] = false;
      item["wider"] = wider.offer(entry);
    }
    out.push_back(std::move(item));
  }
  return out;
}

// The behaviour every enabled app shares, or null.
OrderedJson overall_json(const KnownAppsView& view) {
  std::optional<Behaviour> shared;
  for (CallAppMask rest = enabled_app_mask(view); rest != 0; rest &= rest - 1) {
    const Behaviour behaviour =
        behaviour_for(view, static_cast<std::size_t>(std::countr_zero(rest)));
    if (shared && *shared != behaviour) return nullptr;
    shared = behaviour;
  }
  return shared ? OrderedJson(settings::to_string(*shared)) : OrderedJson(nullptr);
}

} // namespace

OrderedJson call_apps_list_json(std::span<const SeenApp> seen, const KnownAppsView& view,
                                const settings::CallAppsSettings& call_apps) {
  OrderedJson out = OrderedJson::object();
  out["seen"] = seen_json(seen, view);
  out["apps"] = user_apps_json(view, call_apps);
  out["builtIn"] = builtin_json(view, call_apps);
  out["ignored"] = ignored_json(call_apps);
  out["overall"] = overall_json(view);
  return out;
}

Result<OrderedJson> picked_program_json(const KnownAppsView& view,
                                        const std::filesystem::path& chosen) {
  OrderedJson out = OrderedJson::object();
  if (!chosen.has_filename()) {
    out["kind"] = "unreadable";
    return out;
  }
  const std::string file_name = chosen.filename().string();
  if (!is_valid_utf8(file_name))
    return fail("Failed to read the chosen program: its file name is not valid text");
  // The stem keeps a name that starts with its only "." whole.
  const std::string stem = chosen.stem().string();
  const std::string id = text::unicode_lower(file_name);
  const AppClass kind = classify_app_process(view, id);
  if (std::holds_alternative<AppIgnored>(kind)) {
    out["kind"] = "ignored";
    out["name"] = stem;
  } else if (const auto* app = std::get_if<AppCallApp>(&kind)) {
    out["kind"] = "known";
    out["name"] = app->label;
  } else {
    out["kind"] = "new";
    out["id"] = id;
    out["name"] = stem;
  }
  return out;
}

CommandResult call_apps_list_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto state, call.state());
  if (!state->settings) return fail("settings store not available");
  auto view = known_apps_snapshot(call.app());
  auto settings = state->settings->snapshot();
  std::vector<SeenApp> seen;
  for (const auto& entry : recent_unknown_apps(call.app())->list())
    seen.push_back({entry.name, entry.seen_at, entry.present});
  return run_blocking<OrderedJson>(call.app(),
                                   [view = std::move(view), settings = std::move(settings),
                                    seen = std::move(seen)]() -> Result<OrderedJson> {
                                     return call_apps_list_json(seen, *view, settings->call_apps);
                                   });
}

void call_apps_pick_command(CommandContext& call, CommandReply reply) {
  AppHandle& app = call.app();
  shell::OpenFileDialog dialog;
  dialog.title = kPickTitle;
  dialog.parent_label = "main";
  dialog.filter_name = kPickFilter;
  dialog.executables_only = true;
  answer_after_chooser(app, dialog, shell::ChooserKind::OpenFile, std::move(reply),
                       [&app](const shell::ChosenPaths& chosen) -> CommandResult {
                         VORMA_TRY(chosen);
                         if (chosen->empty()) return OrderedJson(nullptr);
                         return picked_program_json(*known_apps_snapshot(app), chosen->front());
                       });
}

} // namespace vorma::app::recording

/*
 * Answers front-end commands that read, change and reset the settings, look up language-model keys
 * and work out the theme. Settings commands take the store from the application state, and
 * VORMA_ASSIGN_OR_RETURN ends a body at its first error, which becomes the answer. Reads use a
 * snapshot; changes go through one of the store's update calls and only then through a commit step
 * that announces them, so a refused change announces nothing. The theme helpers are separate from
 * the commands: resolve_theme gets the desktop's preference through a probe and asks it only when
 * the setting follows the system.
 */
#include "app/settings/settings_commands.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>

#include <fmt/core.h>

#include "app/engine/speech_engine.h"
#include "app/frame/state.h"
#include "app/settings/agent_identity.h"
#include "app/settings/collection_update.h"
#include "app/settings/merge.h"
#include "app/settings/secret_store.h"
#include "app/settings/store.h"
#include "platform/paths/paths.h"
#include "platform/shell/shell.h"
#include "vorma-core/log.h"

namespace vorma::app::settings {

namespace {

constexpr std::string_view kTarget = "vorma_app::settings::commands";

// Fails when the state exists but carries no credential store, so callers that get a value can use
// the pointer without a null check.
Result<std::shared_ptr<SecretStore>> secret_store(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto state, call.state());
  if (!state->secrets) return fail("credential store not available");
  return state->secrets;
}

std::string lower(std::string text) {
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
  // plain char holding a non-ASCII byte can be.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  // Blank text ends here, so the search from the back below is sure to find a character. For " 1 "
  // first and last are both 1, and the length is 1 - 1 + 1 = 1.
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Looks only at the end of the name, in lower case: "Adwaita:dark" and "Adwaita-Dark" count as
// dark, "Darkish" does not.
bool names_dark_theme(const std::string& theme) {
  const std::string name = lower(theme);
  return name.ends_with("-dark") || name.ends_with(":dark") || name.ends_with("_dark");
}

// GTK's own settings file: [Settings] with gtk-application-prefer-dark-theme
// and gtk-theme-name.
std::optional<bool> gtk_settings_prefer_dark(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  // Two separate optionals keep "the key is absent" apart from "the key says light"; the answer
  // after the loop depends on that difference.
  std::optional<bool> prefer_dark;
  std::optional<bool> theme_dark;
  std::string line;
  while (std::getline(in, line)) {
    // Section headers and blank lines have no equals sign and are skipped. Sections are not
    // tracked, so a matching key counts wherever it stands, and a later one replaces an earlier
    // one.
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = trimmed(line.substr(0, equals));
    const std::string value = lower(trimmed(line.substr(equals + 1)));
    if (key == "gtk-application-prefer-dark-theme")
      prefer_dark = value == "1" || value == "true" || value == "yes";
    else if (key == "gtk-theme-name")
      theme_dark = names_dark_theme(value);
  }
  // Either key is enough for dark: a preference of 0 beside the theme name "Adwaita-dark" still
  // gives true. False needs at least one key present; with neither, the desktop has stated
  // nothing.
  if (prefer_dark && *prefer_dark) return true;
  if (theme_dark && *theme_dark) return true;
  if (prefer_dark || theme_dark) return false;
  return std::nullopt;
}

// The `mode` argument, read as the stored mode is: a string, or an object
// whose only member names the mode and holds null. Anything else is an
// argument error.
struct ModeArgument {
  AgentMode mode = AgentMode::Silent;
};

// Found by the JSON library through argument-dependent lookup when call.arg<ModeArgument> converts
// the value. It has to throw, as a from_json function has no return value to report a failure
// with; 302 is the library's own id for a value of the wrong type.
void from_json(const Json& value, ModeArgument& out) {
  const auto name = agent_choice_name(value);
  if (!name)
    throw Json::type_error::create(
        302,
        fmt::format("expected an assistant mode (a string, or an object whose one member holds "
                    "null), got {}",
                    describe_json_value(value)),
        nullptr);
  out.mode = agent_mode_from_name(*name);
}

} // namespace

Result<std::shared_ptr<SettingsStore>> settings_store(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto state, call.state());
  if (!state->settings) return fail("settings store not available");
  return state->settings;
}

std::optional<bool> desktop_prefers_dark() {
  // A non-empty GTK_THEME settles the question even when it names a light theme: "Adwaita" returns
  // false here and settings.ini is not read. An empty value counts as unset.
  if (const char* theme = std::getenv("GTK_THEME"); theme != nullptr && *theme != '\0')
    return names_dark_theme(theme);
  if (auto config = paths::config_home())
    return gtk_settings_prefer_dark(*config / "gtk-3.0" / "settings.ini");
  return std::nullopt;
}

std::string resolve_theme(ColorSchemePreference preference, const DesktopDarkProbe& probe) {
  switch (preference) {
  case ColorSchemePreference::Light: return "light";
  case ColorSchemePreference::Dark: return "dark";
  case ColorSchemePreference::System: break;
  }
  // An empty std::function would throw if called, so a missing probe is treated like a desktop
  // that states nothing, which ends as light.
  const std::optional<bool> dark = probe ? probe() : std::nullopt;
  return dark.value_or(false) ? "dark" : "light";
}

CommandResult settings_get_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto store, settings_store(call));
  return settings_document_json(*store->snapshot());
}

CommandResult settings_set_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto partial, call.arg<Json>("partial"));
  // Checked before the store is touched, so the whole partial is refused even if its other keys
  // are fine. A partial that is not an object passes this test and is left to update_settings to
  // judge.
  if (partial.is_object() && partial.contains("agents"))
    return fail("settings_set cannot write `agents`; use the dedicated assistant commands");
  VORMA_ASSIGN_OR_RETURN(auto store, settings_store(call));
  VORMA_ASSIGN_OR_RETURN(auto change, store->update_settings(partial));
  commit_settings_change(call.app(), change);
  return Json(nullptr);
}

CommandResult settings_reset_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto store, settings_store(call));
  // Kept as a Result rather than returned on error: a missing credential store must not stop the
  // settings from being reset, and is only logged further down.
  auto secrets = secret_store(call);

  // The older shapes kept on disk for a retried credential move go with the reset.
  (void)(store)->clear_pending_credential_move();
  std::vector<std::string> action_ids;
  VORMA_ASSIGN_OR_RETURN(
      auto change, store->update_with([&action_ids](const Settings& current) -> Result<Settings> {
        // The ids are gathered inside the update, from the very settings being replaced. Once the
        // defaults are in place the list is gone, and with it the way to find each action's
        // credentials.
        for (const PostMeetingAction& action : current.post_meeting_actions)
          action_ids.push_back(action.id);
        return default_settings();
      }));

  // The credentials go only after the defaults have reached the disk. If the write failed, the
  // file may still hold the old actions, which would need their credentials when it is next
  // loaded.
  if (change.persist_error) {
    log::warn(kTarget, "Settings reset not written; keeping the web-hook credentials");
  } else if (secrets) {
    // One failed deletion is logged and the loop goes on, so the remaining actions still lose
    // their credentials and the reset still succeeds.
    for (const std::string& id : action_ids)
      if (auto removed = (*secrets)->delete_webhook_credentials(id); !removed)
        log::warn(kTarget, "Reset: web-hook credentials of action {} not deleted: {}", id,
                  removed.error().message);
    (*secrets)->delete_legacy_webhook_credentials();
  } else {
    log::warn(kTarget, "Reset: {}; web-hook credentials not deleted", secrets.error().message);
  }
  commit_settings_change(call.app(), change);
  return Json(nullptr);
}

CommandResult settings_get_api_key_command(CommandContext& call) {
  // The window is checked before the arguments and the credential store, so another window gets
  // this refusal whatever it sends and no key is read for it.
  if (call.window_label() != "main") return fail(std::string(kApiKeyMainWindowOnly));
  VORMA_ASSIGN_OR_RETURN(auto profile, call.arg<std::string>("profileId"));
  VORMA_ASSIGN_OR_RETURN(auto secrets, secret_store(call));
  // Null stands both for no stored key and for a store that could not be read;
  // settings_has_api_key_command passes the second case on as an error.
  if (auto key = secrets->read_llm_api_key(profile)) return Json(std::move(*key));
  return Json(nullptr);
}

CommandResult settings_has_api_key_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto profile, call.arg<std::string>("profileId"));
  VORMA_ASSIGN_OR_RETURN(auto secrets, secret_store(call));
  VORMA_ASSIGN_OR_RETURN(const bool has, secrets->has_llm_api_key(profile));
  return Json(has);
}

CommandResult settings_get_diagnostics_command(CommandContext& call) {
  // The engine may not be registered, in which case the pointer is null and the answer is simply
  // false.
  const auto engine = call.app().managed<engine::SpeechEngine>();
  return Json{{"engineRunning", engine != nullptr && engine->is_running()}};
}

CommandResult settings_get_effective_ui_scale_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto store, settings_store(call));
  // An unset scale becomes 100 before clamping. The clamp then bounds whatever the snapshot holds:
  // 60 would answer 75 and 200 would answer 150.
  const std::uint32_t percent = store->snapshot()->ui_scale.value_or(100);
  return Json(std::clamp<std::uint32_t>(percent, 75, 150));
}

CommandResult settings_open_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto tab, call.optional_arg<std::string>("tab"));
  // A missing window or a failed show does not fail the command; the navigate event is sent in
  // either case, addressed to "main" alone.
  if (auto main = call.app().shell().window("main")) {
    if (auto shown = main->show(); !shown)
      log::warn(kTarget, "settings_open: main window not shown: {}", shown.error().message);
    (void)main->set_focus();
  }
  call.app().shell().emit("settings:navigate", tab ? Json(*tab) : Json(nullptr),
                          std::string("main"));
  return Json(nullptr);
}

CommandResult settings_set_assistant_available_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto on, call.arg<bool>("on"));
  VORMA_ASSIGN_OR_RETURN(auto store, settings_store(call));
  VORMA_ASSIGN_OR_RETURN(auto change,
                         store->update_with([on](const Settings& current) -> Result<Settings> {
                           Settings next = current;
                           // No identity is made here: an identity needs a name, which
                           // only the user gives (settings_patch_agent_identity creates it).
                           next.experimental.assistant = on;
                           return next;
                         }));
  commit_settings_change(call.app(), change);
  return Json(nullptr);
}

CommandResult theme_get_resolved_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto store, settings_store(call));
  return Json(resolve_theme(store->snapshot()->color_scheme_preference, desktop_prefers_dark));
}

CommandResult settings_set_agent_mode_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto mode, call.arg<ModeArgument>("mode"));
  VORMA_ASSIGN_OR_RETURN(auto store, settings_store(call));

  // Decided under the writer lock, so a concurrent update cannot remove the
  // assistant between the check and the change.
  std::optional<std::string> verdict;
  // The callback can only return a partial, so a refusal travels out through `verdict` while the
  // empty object leaves the settings as they are. finish_collection_update receives both and forms
  // the answer.
  const auto outcome = update_settings_with(*store, [&](const Settings& current) -> Json {
    auto identity = require_assistant(current.agents);
    if (!identity) {
      verdict = identity.error().message;
      return Json::object();
    }
    // The whole agents section is copied and sent back with only the mode replaced, so its other
    // values stay as they were.
    AgentSettings agents = current.agents;
    identity->mode = mode.mode;
    agents.identity = std::move(*identity);
    return agents_partial_json(agents);
  });
  return finish_collection_update(call.app(), outcome, verdict);
}

} // namespace vorma::app::settings

// The front-end commands of the settings store: reading the document, changing
// it through the one update path (each change then sends settings:changed),
// resetting it, the language-model keys, the resolved theme and the interface
// scale, and the assistant's listening mode. Bodies take the store and the
// secrets from the application state.
//
//   {"settings_set", 4, CommandMode::Sync, settings_set_command},
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/commands/command_context.h"
#include "app/settings/settings_basics.h"

namespace vorma::app::settings {

class SettingsStore;

// The whole document.
CommandResult settings_get_command(CommandContext& call);
// {partial}: merged into the document; refuses `agents` ("settings_set cannot
// write `agents`; use the dedicated assistant commands"), a value the checks
// of write_checks.h refuse (an unknown choice, a number out of range, an
// oversized text) and a partial whose merged document does not read; a
// refusal changes nothing. A failed write still applies the change and
// is reported through settings:persist-failed. Answers null.
CommandResult settings_set_command(CommandContext& call);
// Every setting back to its default; once that is written, the web-hook
// credentials of the actions that existed (and the older single web hook's)
// are deleted. Answers null.
CommandResult settings_reset_command(CommandContext& call);
// {profileId}: the stored key or null. Answers only the main window.
CommandResult settings_get_api_key_command(CommandContext& call);
// {profileId}: whether a key is stored.
CommandResult settings_has_api_key_command(CommandContext& call);
// {engineRunning}.
CommandResult settings_get_diagnostics_command(CommandContext& call);
// The interface scale in percent the windows use: `uiScale` within 75..150, 100 when unset.
CommandResult settings_get_effective_ui_scale_command(CommandContext& call);
// {tab}: shows the main window and sends it settings:navigate with the tab (or null).
CommandResult settings_open_command(CommandContext& call);
// {on}: sets `experimental.assistant`; turning it on without an assistant
// identity also creates one with the default values. Answers null.
CommandResult settings_set_assistant_available_command(CommandContext& call);
// "light" or "dark".
CommandResult theme_get_resolved_command(CommandContext& call);

// The refusal of settings_get_api_key outside the main window.
inline constexpr std::string_view kApiKeyMainWindowOnly =
    "settings_get_api_key answers only the main window";

// The desktop's colour-scheme preference: true for dark, false for light,
// nothing when the desktop states none.
using DesktopDarkProbe = std::function<std::optional<bool>()>;

// What the desktop states: GTK_THEME (a ":dark" variant or a "-dark" theme
// name), else GTK's settings.ini under the configuration folder
// (gtk-application-prefer-dark-theme, or a "-dark" gtk-theme-name).
std::optional<bool> desktop_prefers_dark();

// "dark" or "light" for the preference; "system" follows the probe, light
// when the desktop states nothing.
std::string resolve_theme(ColorSchemePreference preference, const DesktopDarkProbe& probe);

// {mode}: stores the assistant's listening mode ("onAddress"; any other string
// is silent; {"onAddress": null} is read like "onAddress") and answers the whole
// updated settings document. Refused with "no assistant is set up" when no
// assistant identity exists (nothing changes and no settings:changed is sent).
CommandResult settings_set_agent_mode_command(CommandContext& call);

// The application state's settings store, or the state's error; every built
// state has one ("settings store not available" otherwise).
Result<std::shared_ptr<SettingsStore>> settings_store(CommandContext& call);

} // namespace vorma::app::settings

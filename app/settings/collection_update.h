// The one path by which a command changes a collection of the settings
// document. The command's partial is built from the current document while the
// store's writer lock is held, so a check (a duplicate id, a missing entry)
// and the change it guards see the same document and no concurrent update is
// lost. A rejection and a failed write are both reported in the outcome; the
// path itself never fails.
//
//   std::optional<std::string> verdict;
//   auto outcome = update_settings_with(store, [&](const Settings& current) {
//     if (has_prompt(current, id)) { verdict = "a prompt with this id already exists"; return
//     Json::object(); } return Json{{"llm", {{"prompts", prompts_with(current, prompt)}}}};
//   });
//   return finish_collection_update(call.app(), outcome, verdict);
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/commands/command_result.h"
#include "app/settings/settings.h"
#include "vorma-core/json.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::settings {

class SettingsStore;

// What one pass of the path did.
struct SettingsUpdateOutcome {
  // The document after the pass; the unchanged one after a rejection.
  std::shared_ptr<const Settings> after;
  // The document the pass started from.
  std::shared_ptr<const Settings> before;
  // Why the partial was refused, or why settings.json could not be written.
  std::optional<std::string> error;
  // The partial was refused and nothing changed.
  bool rejected = false;
};

// Builds the partial from the current document; runs under the writer lock,
// so it must not start another settings update. The empty object changes
// nothing (a pass that finds its check failed returns it).
using BuildPartial = std::function<Json(const Settings& current)>;

// Takes the writer lock, builds the partial, merges, validates, installs the
// new snapshot, writes settings.json and tells the listeners (the store's
// update). An accepted pass that changes nothing still rewrites the file and
// calls the change listeners.
SettingsUpdateOutcome update_settings_with(SettingsStore& store, const BuildPartial& build_partial);

// The whole document as a command returns it and settings:changed carries it.
CommandResult settings_document_json(const Settings& settings);

// The common tail of a collection command, after the lock is released: the
// command's own `verdict` fails it first; then a rejection fails it with the
// outcome's reason ("settings update rejected" without one); else
// settings:changed goes to every window with the document after the pass,
// which is also the answer. A failed write does not fail the command.
CommandResult finish_collection_update(AppHandle& app, const SettingsUpdateOutcome& outcome,
                                       const std::optional<std::string>& verdict = std::nullopt);

// The tail of the commands that do not consult the rejection: settings:changed
// with the document after the pass (unchanged after a rejection), which is
// also the answer.
CommandResult emit_settings_after(AppHandle& app, const SettingsUpdateOutcome& outcome);

inline constexpr std::string_view kSettingsUpdateRejected = "settings update rejected";

} // namespace vorma::app::settings

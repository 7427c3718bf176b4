/*
 * Carries out one settings change through the store and turns its outcome into a command's answer.
 * `update_settings_with` merges the caller's partial inside the store's update and records the
 * documents before and after; the other functions work on that outcome once the update has
 * returned, sending the event and building the answer.
 */
#include "app/settings/collection_update.h"

#include <utility>

#include "app/frame/app_handle.h"
#include "app/settings/merge.h"
#include "app/settings/store.h"
#include "vorma-core/log.h"

namespace vorma::app::settings {

namespace {

constexpr std::string_view kTarget = "vorma_app::settings::store";

} // namespace

SettingsUpdateOutcome update_settings_with(SettingsStore& store,
                                           const BuildPartial& build_partial) {
  std::shared_ptr<const Settings> started_from;
  auto change = store.update_with([&](const Settings& current) -> Result<Settings> {
    // Inside the writer lock the snapshot is the document handed to us.
    started_from = store.snapshot();
    return merge_settings_partial(current, build_partial(current));
  });
  SettingsUpdateOutcome outcome;
  // A failed change carries only an error, so the starting document comes from the callback, or
  // from the current snapshot if the callback never ran. Later steps dereference `after`, so it is
  // filled here too.
  if (!change) {
    // The store has logged the reason and told the persist-failure listeners.
    outcome.before = started_from ? started_from : store.snapshot();
    outcome.after = outcome.before;
    outcome.error = change.error().message;
    outcome.rejected = true;
    return outcome;
  }
  outcome.before = std::move(change->previous);
  outcome.after = std::move(change->current);
  // May hold a write error while `rejected` stays false, because the new document is already in
  // force.
  outcome.error = std::move(change->persist_error);
  return outcome;
}

CommandResult settings_document_json(const Settings& settings) {
  if (auto writable = check_settings_writable(settings); !writable)
    return fail("serialize settings: {}", writable.error().message);
  return settings_to_json(settings);
}

CommandResult finish_collection_update(AppHandle& app, const SettingsUpdateOutcome& outcome,
                                       const std::optional<std::string>& verdict) {
  if (verdict) return fail(*verdict);
  if (outcome.rejected) return fail(outcome.error.value_or(std::string(kSettingsUpdateRejected)));
  return emit_settings_after(app, outcome);
}

CommandResult emit_settings_after(AppHandle& app, const SettingsUpdateOutcome& outcome) {
  // A failed send is only logged: the change is already made, so the command still answers with
  // the document.
  if (auto sent = emit_settings_changed(app, *outcome.after); !sent)
    log::warn(kTarget, "settings:changed not sent: {}", sent.error().message);
  return settings_document_json(*outcome.after);
}

} // namespace vorma::app::settings

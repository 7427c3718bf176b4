// One-shot rewrites of older settings.json shapes into the current keys, run
// on the parsed document before it is read at start-up. A rewrite that needs
// the credential store and cannot finish leaves its part "frozen": the file
// keeps that part's older shape so the rewrite runs again at the next start.
//
//   auto migrated = migrate_settings(text, credentials);
//   if (!migrated) use_defaults(migrated.error().message);
//   else if (migrated->rewrote) store.persist_settings(migrated->settings);
//
// The older shapes:
// - `llm` without `profiles` but with `provider` (one back end, with `model`
//   and `baseUrl`): becomes the built-in profile plus, for any provider but
//   "local", a profile "legacy-<provider>" that summaries use; the key stored
//   under the older account "vorma-llm" moves to that profile's entry.
// - `exportTemplate` (the one template body before document templates): joins
//   the templates (the built-in ones when the document has none) as
//   "legacy-export-template", which becomes the default when none was chosen.
// - `autoExport` and `webhook` (the automatic export and the one web hook
//   before post-meeting actions): become post-meeting actions; the web hook's
//   credentials move to the action's entries (migrate_webhook_credentials).
#pragma once

#include <string_view>
#include <vector>

#include "app/settings/settings.h"
#include "app/settings/settings_lenient_read.h"
#include "app/settings/store.h"
#include "vorma-core/json.h"

namespace vorma::credentials {
class CredentialStore;
}

namespace vorma::app::settings {

// The action the web-hook migration makes; its credentials are still the
// migration's to move while the action list is held back.
inline constexpr std::string_view kMigratedWebhookActionId = "action-webhook";

struct MigratedSettings {
  Settings settings;
  // A rewrite finished: the document should be written back once.
  bool rewrote = false;
  // A rewrite could not finish; its part is in `frozen`.
  bool incomplete = false;
  FrozenParts frozen;
  // Parts of the document that did not read (settings_from_json_leniently).
  std::vector<UnreadPart> unread;
};

// Parses `text`, rewrites older shapes and reads the result key by key
// (settings_from_json_leniently). Errors: the JSON parser's message, or a
// document that is not an object.
Result<MigratedSettings> migrate_settings(std::string_view text,
                                          credentials::CredentialStore& credentials);

enum class MigrationResult { NotNeeded, Migrated, Degraded };

struct PartMigration {
  MigrationResult result = MigrationResult::NotNeeded;
  // Degraded only: the older values as they were on disk.
  Json saved;
};

// The language-model layout before profiles (see above). Degraded when the
// key could not be moved; `saved` is then the older `llm` value.
PartMigration migrate_llm_profiles(Json& document, credentials::CredentialStore& credentials);

// The one template body before document templates (see above). True when it rewrote.
bool migrate_document_templates(Json& document);

// The automatic export and the single web hook before post-meeting actions.
// Not needed when the document is no object or already has
// `postMeetingActions`. Degraded when the credential store could not be
// probed or the web hook's credentials could not be moved; `saved` is then an
// object of the older `autoExport`, `webhook` and `export` values it had.
PartMigration migrate_webhook_credentials(Json& document,
                                          credentials::CredentialStore& credentials);

} // namespace vorma::app::settings

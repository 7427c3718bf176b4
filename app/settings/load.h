// Loading the settings at start-up: settings.json of the data directory,
// older shapes migrated once, values clamped, and the store built around the
// result. Never fails: a missing, unreadable or unparsable file gives the
// defaults; a document with parts that do not read loses only those parts
// (settings_from_json_leniently). Such a file stays untouched until the first
// write, which first keeps it aside as "settings.json.corrupt-<time>".
//
//   auto store = load_settings(data_dir, secrets.credentials());
//   emit_persist_failures(*store, app);
#pragma once

#include <filesystem>
#include <memory>

#include "app/settings/store.h"

namespace vorma::credentials {
class CredentialStore;
}

namespace vorma::app::settings {

inline constexpr std::string_view kSettingsFileName = "settings.json";

std::shared_ptr<SettingsStore> load_settings(const std::filesystem::path& data_dir,
                                             credentials::CredentialStore& credentials);

} // namespace vorma::app::settings

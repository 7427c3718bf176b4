#include "app/settings/load.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "app/settings/migrate.h"
#include "app/settings/validation.h"
#include "vorma-core/log.h"

namespace vorma::app::settings {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "vorma_app::settings::store";

// The whole file, or the reason it cannot be read.
Result<std::string> read_text(const fs::path& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) return fail("{}", std::strerror(EISDIR));
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("{}", std::strerror(errno != 0 ? errno : EIO));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return fail("{}", std::strerror(errno != 0 ? errno : EIO));
  return text.str();
}

} // namespace

std::shared_ptr<SettingsStore> load_settings(const fs::path& data_dir,
                                             credentials::CredentialStore& credentials) {
  const fs::path path = data_dir / kSettingsFileName;
  Settings value = default_settings();
  SettingsStore::Options options;
  bool write_back = false;

  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (!ec && fs::exists(status)) {
    if (auto text = read_text(path); !text) {
      log::error(kTarget, "settings.json could not be read ({}); using defaults. Path: {}",
                 text.error().message, path.string());
      options.keep_unreadable_file = true;
    } else if (auto migrated = migrate_settings(*text, credentials); !migrated) {
      log::error(kTarget,
                 "settings.json failed to parse ({}); using defaults. Original file kept at {} — "
                 "fix or delete it to clear this warning.",
                 migrated.error().message, path.string());
      options.keep_unreadable_file = true;
    } else {
      // Names only: values may hold addresses or tokens.
      for (const UnreadPart& part : migrated->unread) {
        if (part.dropped)
          log::error(kTarget, "settings.json: {} did not read and is left out", part.name);
        else
          log::error(kTarget, "settings.json: {} is missing or did not read; it takes its default",
                     part.name);
      }
      if (!migrated->unread.empty()) {
        log::error(kTarget,
                   "settings.json was read in part; the rest of it is used. The original file is "
                   "kept aside as settings.json.corrupt-<time> before it is first rewritten.");
        options.keep_unreadable_file = true;
      }
      value = std::move(migrated->settings);
      options.frozen = std::move(migrated->frozen);
      write_back = migrated->rewrote;
    }
  } else if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
    // Something may be there that we cannot even look at: never replace it unseen.
    options.keep_unreadable_file = true;
  }

  if (validate_settings(value))
    log::info(kTarget,
              "Loaded settings.json had out-of-range values; runtime values clamped to bounds, "
              "file left untouched. See per-field warnings above for specifics.");
  if (options.frozen.llm)
    log::warn(kTarget,
              "LLM-profiles migration ran degraded; keeping the legacy llm shape on disk — the "
              "migration will retry next boot");

  auto store = std::make_shared<SettingsStore>(path, value, std::move(options));
  if (write_back) {
    if (auto written = store->persist_settings(value); written)
      log::info(kTarget, "Persisted settings.json after a one-shot migration");
    else
      log::warn(kTarget, "Could not persist migrated settings.json: {}", written.error().message);
  }
  return store;
}

} // namespace vorma::app::settings

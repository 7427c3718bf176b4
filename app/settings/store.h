// The settings store: the one owner of the live settings. Readers take the
// current snapshot without a lock and keep it as long as they like; every
// change goes through the one update path, which merges, validates, installs
// a new snapshot, writes settings.json and tells the listeners.
//
//   std::shared_ptr<const Settings> now = store.snapshot();
//   auto change = store.update_settings({{"uiScale", 120}});
//   if (change) commit_settings_change(app, *change);  // sends settings:changed
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/settings/settings.h"
#include "vorma-core/json.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::settings {

// What one installed change left behind.
struct SettingsChange {
  std::shared_ptr<const Settings> previous;
  std::shared_ptr<const Settings> current;
  // Why settings.json could not be written; the change applies all the same.
  std::optional<std::string> persist_error;
};

// Parts of settings.json that keep their on-disk form on this run because a
// one-shot migration could not finish; the migration runs again next start.
struct FrozenParts {
  // The file's `llm` value (the language-model profile migration ran degraded).
  std::optional<Json> llm;
  // An object of top-level keys as on disk (`autoExport`, `webhook`, `export`),
  // written in place of `postMeetingActions` (the web-hook credential move
  // ran degraded). Also called the pending credential move.
  std::optional<Json> actions;
};

class SettingsStore {
public:
  using ChangeListener = std::function<void(const Settings& previous, const Settings& current)>;
  using ProblemListener = std::function<void(const std::string& message)>;
  using ListenerId = std::uint64_t;
  // Builds the candidate value from the current one; an error refuses the change.
  using Build = std::function<Result<Settings>(const Settings& current)>;

  struct Options {
    FrozenParts frozen;
    // settings.json exists but could not be read: before the first write
    // replaces it, it is moved aside as "settings.json.corrupt-<time>".
    bool keep_unreadable_file = false;
  };

  SettingsStore(std::filesystem::path path, Settings first, Options options);
  SettingsStore(std::filesystem::path path, Settings first)
      : SettingsStore(std::move(path), std::move(first), Options{}) {}
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // The current settings; never waits for an update.
  std::shared_ptr<const Settings> snapshot() const { return snapshot_.load(); }

  // The update path with a partial JSON object (merge_settings_partial). The
  // only refusal is a partial whose merged document does not read; the
  // snapshot and the file then stay as they were. A failed write does not
  // refuse: the change is installed and the result carries the write error.
  // Does not send settings:changed; the caller does (commit_settings_change).
  Result<SettingsChange> update_settings(const Json& partial);

  // The same sequence with a candidate built from the current value under the
  // update lock (resets, collection edits). Listeners run under that lock: a
  // listener that calls back into an update is refused instead of deadlocking.
  Result<SettingsChange> update_with(const Build& build);

  // Writes `value` to settings.json (frozen parts in their on-disk form): a
  // temporary file in the same folder, flushed, then renamed over the old one.
  // Errors: "create_dir_all({}): {}", "serialize settings: {}", "write {}: {}".
  Status persist_settings(const Settings& value);

  // Listeners are called in registration order, outside the list's lock.
  ListenerId add_change_listener(ChangeListener listener);
  ListenerId add_problem_listener(ProblemListener listener);
  void remove_change_listener(ListenerId id);
  void remove_problem_listener(ListenerId id);
  void notify_change_listeners(const Settings& previous, const Settings& current) const;
  // Tells the problem (persist-failure) listeners one message.
  void notify_settings_listeners(const std::string& message) const;

  bool llm_frozen() const;
  bool actions_frozen() const;
  // Empties the pending credential move (the frozen actions); gives what it
  // held. Only a settings reset does this.
  std::optional<Json> clear_pending_credential_move();

private:
  template <class F> struct Listener {
    ListenerId id;
    std::shared_ptr<const F> call;
  };

  void send_frozen_notices(const Settings& previous, const Settings& current);

  const std::filesystem::path path_;
  std::atomic<std::shared_ptr<const Settings>> snapshot_;

  std::mutex update_mutex_;
  std::atomic<std::thread::id> updating_thread_{};

  mutable std::mutex listeners_mutex_;
  std::vector<Listener<ChangeListener>> change_listeners_;
  std::vector<Listener<ProblemListener>> problem_listeners_;
  ListenerId next_listener_id_ = 1;

  mutable std::mutex frozen_mutex_;
  std::optional<Json> frozen_llm_;
  std::optional<Json> frozen_actions_;
  std::atomic<bool> llm_warned_{false};
  std::atomic<bool> actions_warned_{false};

  std::mutex write_mutex_;
  bool keep_unreadable_file_;
};

// The notices sent once per run when a change touches a frozen part.
inline constexpr std::string_view kActionsFrozenNotice =
    "Changes to your post-meeting actions can't be saved on this launch. vorma couldn't move "
    "your webhook's saved credentials, so it will try again next time you open it.";
inline constexpr std::string_view kLlmFrozenNotice =
    "Changes to your LLM settings can't be saved on this launch. They apply for this session "
    "only and will be lost when vorma restarts.";

// Sends settings:changed to every window with the whole document, keys in
// declaration order. Fails (sending nothing) only when the value cannot be
// serialised.
Status emit_settings_changed(AppHandle& app, const Settings& settings);

// Sends settings:changed for an installed change and lets the previous
// snapshot go; a failed send is dropped.
void commit_settings_change(AppHandle& app, const SettingsChange& change);

// The update path followed by settings:changed, for services that change a
// setting on their own (the ear's close button, remote access, a vanished
// device). After a refusal the unchanged document is sent, so the windows stay
// in step; the refusal is returned all the same.
Result<SettingsChange> update_and_broadcast(AppHandle& app, SettingsStore& store,
                                            const Json& partial);

// Registers the problem listener that sends each message to the windows as
// settings:persist-failed.
SettingsStore::ListenerId emit_persist_failures(SettingsStore& store, AppHandle& app);

} // namespace vorma::app::settings

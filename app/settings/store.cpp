/*
 * Carries a settings change through one sequence: build a candidate, validate it, install it as
 * the new snapshot, write the file, then call the listeners. The update lock is held for that
 * whole sequence, while the listener lists, the frozen parts and the file write each have a lock
 * of their own. A failed write does not undo the installed snapshot; its message travels in the
 * result and to the problem listeners. Telling the windows is a separate step, done by the free
 * functions at the end once the update has returned.
 */
#include "app/settings/store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include <fmt/core.h>

#include "app/frame/app_handle.h"
#include "app/settings/merge.h"
#include "app/settings/validation.h"
#include "platform/shell/shell.h"
#include "vorma-core/atomic_file.h"
#include "vorma-core/log.h"

namespace vorma::app::settings {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "vorma_app::settings::store";

std::string errno_text(int code) { return std::strerror(code); }

// A name beside `path` that no file holds yet: "settings.json.corrupt-<UTC time>".
fs::path aside_name(const fs::path& path) {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  // The stamp is 8 digits, T, 6 digits and Z: 16 characters and a terminator, well within 32.
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  const std::string base = path.filename().string() + ".corrupt-" + stamp;
  fs::path candidate = path.parent_path() / base;
  std::error_code ec;
  // A second copy within the same second gets "-1" after the stamp, the next "-2". With the
  // error_code overload a failed lookup counts as "does not exist", which ends the search instead
  // of throwing.
  for (int n = 1; fs::exists(candidate, ec); ++n)
    candidate = path.parent_path() / fmt::format("{}-{}", base, n);
  return candidate;
}

// Replaces the document atomically. With `keep_aside` the file found at `path`
// is first renamed to a corrupt-copy name rather than replaced.
Status write_replacing(const fs::path& path, std::string_view text, bool& keep_aside) {
  return write_file_atomically(path, text, [&]() -> Status {
    if (!keep_aside) return {};
    const fs::path aside = aside_name(path);
    if (::rename(path.c_str(), aside.c_str()) == 0) {
      log::warn(kTarget, "The unreadable settings.json was kept as {}", aside.string());
    } else if (errno != ENOENT) {
      // ENOENT only means there was no file to keep, so it passes as success. The other errors
      // stop the write, and the text starts with "write " because the page looks for that form.
      return fail("write {}: could not keep the unreadable file aside as {}: {}", path.string(),
                  aside.string(), errno_text(errno));
    }
    // Reached only when the old file was moved or was not there. After a failed rename the flag
    // stays set, so the next write tries again.
    keep_aside = false;
    return {};
  });
}

// Clears the update-thread mark when an update ends, however it ends.
struct UpdateMark {
  std::atomic<std::thread::id>& slot;
  explicit UpdateMark(std::atomic<std::thread::id>& s) : slot(s) {
    slot.store(std::this_thread::get_id());
  }
  // A default thread id belongs to no running thread, so the check in update_with cannot match it.
  ~UpdateMark() { slot.store(std::thread::id{}); }
};

} // namespace

// The first value is installed as given: it is neither validated nor written here.
SettingsStore::SettingsStore(fs::path path, Settings first, Options options)
    : path_(std::move(path)), snapshot_(std::make_shared<const Settings>(std::move(first))),
      frozen_llm_(std::move(options.frozen.llm)),
      frozen_actions_(std::move(options.frozen.actions)),
      keep_unreadable_file_(options.keep_unreadable_file) {}

Result<SettingsChange> SettingsStore::update_settings(const Json& partial) {
  return update_with(
      [&partial](const Settings& current) { return merge_settings_partial(current, partial); });
}

Result<SettingsChange> SettingsStore::update_with(const Build& build) {
  // This check has to come before the lock, since std::mutex cannot be locked twice by one thread.
  // Another thread finds an id that is not its own and simply waits for the mutex.
  if (updating_thread_.load() == std::this_thread::get_id()) {
    // A listener (or a build step) started another update from inside one.
    const std::string message = "settings update started from inside another settings update";
    log::error(kTarget, "settings::set rejected partial: {}", message);
    // The problem listeners are not told here: one of them may have started this inner update, and
    // calling it again could recurse without end.
    return fail(message);
  }
  std::lock_guard lock(update_mutex_);
  // Declared after the lock, so it is destroyed first: the mark is cleared while the mutex is
  // still held and cannot wipe out the id of the next updating thread.
  UpdateMark mark(updating_thread_);

  std::shared_ptr<const Settings> previous = snapshot();
  Result<Settings> candidate = build(*previous);
  if (!candidate) {
    log::error(kTarget, "settings::set rejected partial: {}", candidate.error().message);
    notify_settings_listeners(candidate.error().message);
    return std::unexpected(candidate.error());
  }
  (void)validate_settings(*candidate);
  auto current = std::make_shared<const Settings>(std::move(*candidate));
  // Installed before the write and the listeners, so a listener that calls snapshot() already sees
  // the new value. Readers holding the old pointer keep an unchanged document.
  snapshot_.store(current);

  std::optional<std::string> persist_error;
  if (auto written = persist_settings(*current); !written) {
    persist_error = written.error().message;
    log::error(kTarget, "Failed to persist settings.json: {}", *persist_error);
  }
  notify_change_listeners(*previous, *current);
  if (persist_error) notify_settings_listeners(*persist_error);
  send_frozen_notices(*previous, *current);
  return SettingsChange{std::move(previous), std::move(current), std::move(persist_error)};
}

void SettingsStore::send_frozen_notices(const Settings& previous, const Settings& current) {
  // The exchange stands last in the condition, so the once-per-run flag is used up only by a
  // change that really touches a frozen part.
  if (previous.post_meeting_actions != current.post_meeting_actions && actions_frozen() &&
      !actions_warned_.exchange(true))
    notify_settings_listeners(std::string(kActionsFrozenNotice));
  if (previous.llm != current.llm && llm_frozen() && !llm_warned_.exchange(true))
    notify_settings_listeners(std::string(kLlmFrozenNotice));
}

// The page tells a failed write from a refusal by the forms of these errors
// ("create_dir_all(", "serialize settings: ", "write "): every write error
// keeps one of them.
Status SettingsStore::persist_settings(const Settings& value) {
  const fs::path folder = path_.parent_path();
  // A bare file name has an empty parent path, and there is then no folder to create.
  if (!folder.empty()) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail("create_dir_all({}): {}", folder.string(), ec.message());
  }
  if (auto writable = check_settings_writable(value); !writable)
    return fail("serialize settings: {}", writable.error().message);
  Json tree = settings_to_value(value);
  {
    // Held only while the frozen parts are copied into the tree, not during the disk write.
    std::lock_guard lock(frozen_mutex_);
    if (frozen_llm_) tree["llm"] = *frozen_llm_;
    if (frozen_actions_ && frozen_actions_->is_object() && tree.is_object()) {
      // The current-form key goes out before the old top-level keys go in, so the file never holds
      // both forms. An "export" key in the tree is overwritten by the frozen one in the same way.
      tree.erase("postMeetingActions");
      for (const auto& [key, part] : frozen_actions_->items())
        tree[key] = part;
    }
  }
  const std::string text = json_file_text(tree);
  // Writers take turns here, and the lock also guards keep_unreadable_file_, which write_replacing
  // clears through its reference.
  std::lock_guard lock(write_mutex_);
  return write_replacing(path_, text, keep_unreadable_file_);
}

SettingsStore::ListenerId SettingsStore::add_change_listener(ChangeListener listener) {
  std::lock_guard lock(listeners_mutex_);
  // Both lists draw from this one counter, so an id from one list matches nothing in the other.
  const ListenerId id = next_listener_id_++;
  change_listeners_.push_back({id, std::make_shared<const ChangeListener>(std::move(listener))});
  return id;
}

SettingsStore::ListenerId SettingsStore::add_problem_listener(ProblemListener listener) {
  std::lock_guard lock(listeners_mutex_);
  const ListenerId id = next_listener_id_++;
  problem_listeners_.push_back({id, std::make_shared<const ProblemListener>(std::move(listener))});
  return id;
}

void SettingsStore::remove_change_listener(ListenerId id) {
  std::lock_guard lock(listeners_mutex_);
  // An unknown id is ignored. A notification already running works on its own copy and may still
  // call the removed listener, so whatever the listener captures must outlive that call.
  std::erase_if(change_listeners_, [id](const auto& l) { return l.id == id; });
}

void SettingsStore::remove_problem_listener(ListenerId id) {
  std::lock_guard lock(listeners_mutex_);
  std::erase_if(problem_listeners_, [id](const auto& l) { return l.id == id; });
}

void SettingsStore::notify_change_listeners(const Settings& previous,
                                            const Settings& current) const {
  std::vector<Listener<ChangeListener>> copy;
  {
    std::lock_guard lock(listeners_mutex_);
    // Calling from a copy lets a listener add or remove listeners without deadlock; the shared
    // pointers keep each callable alive until the round ends.
    copy = change_listeners_;
  }
  for (const auto& listener : copy)
    (*listener.call)(previous, current);
}

void SettingsStore::notify_settings_listeners(const std::string& message) const {
  std::vector<Listener<ProblemListener>> copy;
  {
    std::lock_guard lock(listeners_mutex_);
    copy = problem_listeners_;
  }
  for (const auto& listener : copy)
    (*listener.call)(message);
}

bool SettingsStore::llm_frozen() const {
  std::lock_guard lock(frozen_mutex_);
  return frozen_llm_.has_value();
}

bool SettingsStore::actions_frozen() const {
  std::lock_guard lock(frozen_mutex_);
  return frozen_actions_.has_value();
}

std::optional<Json> SettingsStore::clear_pending_credential_move() {
  std::lock_guard lock(frozen_mutex_);
  // Nothing is written here; the next persist_settings call puts postMeetingActions back in the
  // file.
  return std::exchange(frozen_actions_, std::nullopt);
}

Status emit_settings_changed(AppHandle& app, const Settings& settings) {
  if (auto writable = check_settings_writable(settings); !writable)
    return fail("serialize settings: {}", writable.error().message);
  app.shell().emit("settings:changed", settings_to_json(settings));
  return {};
}

void commit_settings_change(AppHandle& app, const SettingsChange& change) {
  if (!change.current) return;
  if (auto sent = emit_settings_changed(app, *change.current); !sent)
    log::warn(kTarget, "settings:changed not sent: {}", sent.error().message);
}

Result<SettingsChange> update_and_broadcast(AppHandle& app, SettingsStore& store,
                                            const Json& partial) {
  auto change = store.update_settings(partial);
  if (change)
    commit_settings_change(app, *change);
  else if (auto sent = emit_settings_changed(app, *store.snapshot()); !sent)
    log::warn(kTarget, "settings:changed not sent: {}", sent.error().message);
  return change;
}

SettingsStore::ListenerId emit_persist_failures(SettingsStore& store, AppHandle& app) {
  // The listener keeps a reference to app, so app must outlive the store, or the listener must be
  // removed first with the returned id.
  return store.add_problem_listener([&app](const std::string& message) {
    app.shell().emit("settings:persist-failed", Json(message));
  });
}

} // namespace vorma::app::settings

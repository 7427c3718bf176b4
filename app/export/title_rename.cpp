/*
 * Renames a meeting's exported files after its title changes and rewrites the Markdown document to
 * match. The hook at the end announces the new title, picks the folder actions that ask for
 * renaming, and starts one background task for each with a RenameJob holding copies of what it
 * needs. Each task takes the shared export folder lock, reads the stored title, works out the old
 * and new base names, renames the matching files and then refreshes the document. If a rename
 * fails midway, or the document cannot be composed or written, the files go back to their old
 * names.
 */
#include "app/export/title_rename.h"

#include <algorithm>
#include <system_error>
#include <utility>
#include <variant>

#include "app/database/invalidation.h"
#include "app/export/actions/folder_lock.h"
#include "app/export/filename.h"
#include "app/export/files.h"
#include "app/export/sidecars.h"
#include "app/export/subfolder.h"
#include "app/frame/blocking.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/settings/store.h"
#include "vorma-core/atomic_file.h"
#include "vorma-core/json.h"
#include "vorma-core/log.h"
#include "vorma-core/utf8.h"

namespace vorma::app::exports {
namespace fs = std::filesystem;

namespace {

// Log targets of the messages below: renames in the folder go to kFilesLog, a bad subfolder rule
// to kLifecycleLog, a refreshed document to kFolderActionLog and the rest to kLog.
constexpr std::string_view kLog = "vorma_app::export::title_rename";
constexpr std::string_view kFilesLog = "vorma_app::export::files";
constexpr std::string_view kLifecycleLog = "vorma_app::export::lifecycle";
constexpr std::string_view kFolderActionLog = "vorma_app::export::actions::folder";

// Cut from a job's error before logging, since the log message already says "join error".
constexpr std::string_view kJoinErrorPrefix = "Task join error: ";

// Compares against the ASCII range directly, so the result depends on no locale and bytes of
// multi-byte characters are not digits.
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Takes the text after a dot and accepts one extension only: "md" passes, while "" and "tar.gz" do
// not.
bool is_extension(std::string_view text) {
  return !text.empty() && text.find('.') == std::string_view::npos;
}

// Ignores letter case, so ".MD" counts as well.
bool has_md_extension(const std::string& path) {
  const std::string extension = fs::path(path).extension().string();
  return extension.size() == 3 && extension[0] == '.' &&
         (extension[1] == 'm' || extension[1] == 'M') &&
         (extension[2] == 'd' || extension[2] == 'D');
}

// Looks at the entry itself and does not follow links, so a link whose target is gone still counts
// as taken and is not overwritten.
bool path_taken(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// Puts renamed files back under their old names, newest first, so that a
// document and its images keep matching names. Never replaces a file that
// has taken an old name since.
void rename_back(const std::vector<RenamedFile>& renamed) {
  // The order matters when names overlap. Going from "weekly" to "weekly_1" may move weekly_1.md
  // to weekly_1_1.md and then weekly.md to weekly_1.md. Undone in reverse, weekly_1.md is free
  // again by the time its first owner returns; in forward order it would still be taken.
  for (auto it = renamed.rbegin(); it != renamed.rend(); ++it) {
    if (path_taken(it->old_path)) {
      log::error(kLog, "[action rename] Could not rename {} back: {} exists", it->new_path,
                 it->old_path);
      continue;
    }
    std::error_code ec;
    fs::rename(it->new_path, it->old_path, ec);
    if (ec)
      log::error(kLog, "[action rename] Could not rename {} back: {}", it->new_path, ec.message());
  }
}

// Works in two passes, listing and then renaming, and returns the old and new path of each file
// moved. A file whose new name is taken is skipped, but a failing rename undoes the earlier ones
// and returns an error.
Result<std::vector<RenamedFile>> rename_in_folder_now(const std::string& directory,
                                                      const std::vector<std::string>& folders,
                                                      const std::string& old_base,
                                                      const std::string& new_base) {
  VORMA_ASSIGN_OR_RETURN(auto folder, join_export_subfolder(directory, folders));

  // The whole listing first: renaming while reading the folder could hand a
  // renamed file back (a new base of "weekly_1" still belongs to "weekly").
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator listing(folder, ec);
  // A folder that cannot be opened, for example because nothing was exported there yet, means
  // nothing to rename and is no error.
  if (ec) return std::vector<RenamedFile>();
  // Incrementing with an error code does not throw. If reading fails partway, the loop ends and
  // the names gathered so far are used.
  for (auto end = fs::directory_iterator(); listing != end; listing.increment(ec)) {
    if (ec) break;
    std::error_code entry_ec;
    // The status is that of the entry itself, so links and folders are left alone even if their
    // names match.
    const fs::file_status status = listing->symlink_status(entry_ec);
    if (entry_ec || !fs::is_regular_file(status)) continue;
    std::string name = listing->path().filename().string();
    // A killed export's temporary file is no export of this meeting.
    if (!is_valid_utf8(name) || is_replace_temporary(name)) continue;
    names.push_back(std::move(name));
  }

  std::vector<RenamedFile> renamed;
  for (const std::string& name : names) {
    // Keeps what follows the base. With "weekly" becoming "standup", weekly.md gives ".md" and
    // standup.md, and weekly_2.png gives "_2.png" and standup_2.png.
    const auto rest = rest_after_base(name, old_base);
    if (!rest) continue;
    const fs::path old_path = folder / name;
    const fs::path new_path = folder / (new_base + std::string(*rest));
    // A POSIX rename replaces an existing file without asking, so the check has to come first. The
    // skipped file keeps its old name and the others go on.
    if (path_taken(new_path)) {
      log::warn(kFilesLog, "Export rename skipped — destination exists: {}",
                to_valid_utf8(new_path.string()));
      continue;
    }
    fs::rename(old_path, new_path, ec);
    if (ec) {
      const std::string error = ec.message();
      // Without this, a failure would leave some files under the new base and others under the old
      // one.
      rename_back(renamed);
      return fail("Failed to rename {}: {}", to_valid_utf8(old_path.string()), error);
    }
    renamed.push_back({to_valid_utf8(old_path.string()), to_valid_utf8(new_path.string())});
  }
  if (!renamed.empty())
    log::info(kFilesLog, "Export rename: {} file(s) {} → {}", renamed.size(), old_base, new_base);
  return renamed;
}

// The stored title, or nothing when the task should end (logged here).
std::optional<std::optional<std::string>> stored_title(AppHandle& app, const RenameJob& job) {
  using Read = Result<std::optional<std::string>>;
  // Two results are nested to keep two failures apart: the outer one says whether the job ran, the
  // inner one whether the title could be read. std::in_place stores a failed read as the outer
  // value instead of turning it into the outer error.
  auto read = run_blocking_job<Result<Read>>(app, [pool = job.pool, id = job.meeting_id] {
    return Result<Read>(std::in_place, meetings::read_meeting_title(*pool, id));
  });
  if (!read) {
    std::string_view error = read.error().message;
    if (error.starts_with(kJoinErrorPrefix)) error.remove_prefix(kJoinErrorPrefix.size());
    log::error(kLog, "[action rename] join error: {}", error);
    return std::nullopt;
  }
  if (!*read) {
    log::error(kLog, "[action rename] {}", read->error().message);
    return std::nullopt;
  }
  // Unwraps both results. What remains may still be empty, which tells the caller that the meeting
  // is gone, unlike the empty outer value returned above for errors.
  return std::move(**read);
}

// Rewrites the renamed Markdown document so its text and image links carry
// the new base. A document that cannot be composed or written puts the files
// back under their old names, which match its old text.
void refresh_markdown(AppHandle& app, const RenameJob& job, const std::string& new_base,
                      const std::vector<RenamedFile>& renamed) {
  // std::get throws if another alternative is held, and the directory must be set.
  // rename_exported_files checks all of this before any file is touched.
  const auto& destination = std::get<settings::FolderDestination>(job.action.destination);
  const auto& tmpl = std::get<settings::DocumentTemplate>(job.action.payload);
  const std::string& directory = *destination.directory;

  // The list is copied into the job, and the job's result is dropped because rename_back logs its
  // own failures.
  auto undo = [&](const std::string& error) {
    log::error(kLog, "[action rewrite] {}", error);
    (void)run_blocking(app, [renamed]() -> Status {
      rename_back(renamed);
      return {};
    });
  };

  // Image links in the composed text are built on the new base; without screenshots the document
  // gets none.
  const FileNaming naming =
      destination.screenshots ? FileNaming::stem(new_base) : FileNaming::none();
  // Composed in full before anything is written, so on failure the renamed file still has its old
  // text and only the names need undoing.
  auto composed = compose_meeting_document(app, job.meeting_id, tmpl, naming, job.pool);
  if (!composed) return undo(composed.error().message);
  auto written =
      write_export_file(app, directory, job.folders, new_base + ".md", composed->markdown);
  if (!written) return undo(written.error().message);
  log::info(kFolderActionLog, "[action] Refreshed exported markdown for renamed meeting: {}",
            *written);

  const auto& screenshots = composed->source.screenshots;
  if (screenshots.empty()) return;
  // The document already links the new names; a missing image is reported,
  // not undone.
  auto copied =
      copy_screenshots(app, directory, job.folders, screenshots, job.media_dir, new_base, false);
  if (!copied) log::error(kLog, "[action rewrite] {}", copied.error().message);
}

} // namespace

// Decides whether a file belongs to a base and returns the part after it: one extension, or an
// underscore, digits and one extension. For "weekly", "weekly.md" gives ".md" and "weekly_12.png"
// gives "_12.png", while "weekly_notes.md", "weekly2.md" and "weekly_3" give nothing. The result
// is a view into `name` and must not outlive it.
std::optional<std::string_view> rest_after_base(std::string_view name, std::string_view base) {
  // An empty base is a prefix of any name and would claim files such as "_1.png".
  if (base.empty() || !name.starts_with(base)) return std::nullopt;
  const std::string_view rest = name.substr(base.size());
  if (rest.starts_with('.')) {
    if (!is_extension(rest.substr(1))) return std::nullopt;
    return rest;
  }
  if (!rest.starts_with('_')) return std::nullopt;
  // Starts at 1 to step over the underscore.
  std::size_t digits = 1;
  while (digits < rest.size() && is_ascii_digit(rest[digits]))
    ++digits;
  // Requires at least one digit. The length is compared before the character is read, so a name
  // that ends in digits is never read past its end.
  if (digits == 1 || digits == rest.size() || rest[digits] != '.') return std::nullopt;
  if (!is_extension(rest.substr(digits + 1))) return std::nullopt;
  return rest;
}

// Does its file work on the calling thread, which is why rename_exported_files runs it in a
// blocking job.
Result<std::vector<RenamedFile>> rename_files_in_folder(std::string_view directory,
                                                        const std::vector<std::string>& folders,
                                                        std::string_view old_base,
                                                        std::string_view new_base) {
  return rename_in_folder_now(std::string(directory), folders, std::string(old_base),
                              std::string(new_base));
}

// Sends the title found in the database, since it may have changed again in the meantime. The
// title passed in is used when there is no pool, the read fails or no title is found.
void emit_title_updated(AppHandle& app, std::shared_ptr<database::DbPool> pool,
                        const std::string& meeting_id, const std::string& new_title,
                        const std::optional<std::string>& previous_title) {
  std::string title = new_title;
  if (pool)
    if (auto stored = meetings::read_meeting_title(*pool, meeting_id); stored && *stored)
      title = std::move(**stored);
  // previousTitle is always in the message, as null when there was none, so a receiver need not
  // test for the key.
  OrderedJson payload{{"meetingId", meeting_id}, {"title", title}, {"previousTitle", nullptr}};
  if (previous_title) payload["previousTitle"] = *previous_title;
  if (auto sent = database::emit_to_windows(app, "meeting:title_updated", payload); !sent)
    log::warn(kLog, "Failed to announce the title of {}: {}", meeting_id, sent.error().message);
}

// Checks what the later steps take for granted: a pool, a folder destination with a directory, and
// a document template.
void rename_exported_files(AppHandle& app, const RenameJob& job) {
  const auto* destination = std::get_if<settings::FolderDestination>(&job.action.destination);
  if (!job.pool || destination == nullptr || !destination->directory ||
      !std::holds_alternative<settings::DocumentTemplate>(job.action.payload))
    return;

  // Held to the end, whatever happens: folder actions and other renames wait.
  auto turn = export_folder_lock(app).acquire();

  // Read after the lock is taken, so a waiting task sees the latest title. If A becomes B and then
  // C quickly, the first task can move A straight to C, and the second finds no files named B.
  const auto title = stored_title(app, job);
  if (!title) return;
  if (!*title) return; // the meeting is gone

  const std::string& rule = job.action.filename_rule;
  // Both names use the same rule and start time and differ by title alone. They are equal when the
  // title change makes no difference to the file name.
  const std::string old_base = suggested_filename(rule, job.previous_title, job.started_at);
  const std::string new_base = suggested_filename(rule, *title, job.started_at);
  if (old_base == new_base) {
    log::debug(kLog, "[action] Nothing to rename for meeting {}", job.meeting_id);
    return;
  }
  // Logs why a base is refused. Both bases are checked before the folder is touched.
  auto safe = [](std::string_view label, const std::string& base) {
    auto valid = validate_name_segment(label, base);
    if (!valid) log::error(kLog, "[action rename] {}", valid.error().message);
    return valid.has_value();
  };
  if (!safe("old_base", old_base) || !safe("new_base", new_base)) return;

  auto renamed = run_blocking<std::vector<RenamedFile>>(
      app, [directory = *destination->directory, folders = job.folders, old_base, new_base] {
        return rename_files_in_folder(directory, folders, old_base, new_base);
      });
  if (!renamed) {
    log::error(kLog, "[action rename] {}", renamed.error().message);
    return;
  }
  // Reached when no file has the old base, and also when each new name was already taken.
  if (renamed->empty()) {
    log::debug(kLog, "[action] Nothing to rename for meeting {}", job.meeting_id);
    return;
  }
  log::info(kLog, "[action] Renamed {} file(s) for meeting {} to {}", renamed->size(),
            job.meeting_id, new_base);

  // If only images were renamed, there is no document to rewrite.
  const bool document_renamed =
      std::any_of(renamed->begin(), renamed->end(),
                  [](const RenamedFile& f) { return has_md_extension(f.new_path); });
  if (document_renamed) refresh_markdown(app, job, new_base, *renamed);
}

// Announces the title and queues the renames without waiting for them; failures in those tasks
// only reach the log. `app` must outlive them, as they hold it by reference.
void ExportTitleChangeHook::refresh_exports_after_rename(
    AppHandle& app, std::shared_ptr<AppState> state, std::string meeting_id, std::string new_title,
    meetings::PreviousTitle previous, meetings::TitleAnnouncement announce) {
  if (!state) state = app.state();
  std::shared_ptr<database::DbPool> pool = state ? state->db : nullptr;
  // Copies everything except `app`, because it may run after this method has returned.
  auto tell_windows = [&app, pool, meeting_id, new_title, previous] {
    emit_title_updated(app, pool, meeting_id, new_title, previous.title);
  };
  // On request the windows are told before the caller continues. Otherwise it goes to a blocking
  // thread, since it reads the database.
  if (announce == meetings::TitleAnnouncement::BeforeReturn)
    tell_windows();
  else
    app.runtime().spawn_blocking(std::move(tell_windows));
  // Checked after the announcement, so windows hear of the new title even when no export can be
  // refreshed.
  if (!state || !state->settings || !pool) return;

  // One snapshot serves the whole loop, so a settings change meanwhile cannot mix old and new
  // actions.
  const auto snapshot = state->settings->snapshot();
  for (const settings::PostMeetingAction& action : snapshot->post_meeting_actions) {
    const auto* folder = std::get_if<settings::FolderDestination>(&action.destination);
    if (folder == nullptr || !folder->rename_on_title_change) continue;
    auto resolved = resolve_action(*snapshot, action);
    if (!resolved) continue;
    // An empty directory would name a folder relative to wherever the program runs.
    const auto* destination = std::get_if<settings::FolderDestination>(&resolved->destination);
    if (destination == nullptr || !destination->directory || destination->directory->empty())
      continue;
    // The document is composed again from its template, so an action with another payload is
    // passed over.
    if (!std::holds_alternative<settings::DocumentTemplate>(resolved->payload)) continue;

    // The folder comes from the start time, which a new title does not change, so files are
    // renamed within their folder and never moved to another.
    auto folders = resolve_subfolder(destination->subfolder_template, previous.started_at);
    if (!folders) {
      log::error(kLifecycleLog, "[action rename] invalid subfolder rule for \"{}\": {}",
                 action.name, folders.error().message);
      continue;
    }
    // Filled by position, so the order has to match the fields of RenameJob.
    RenameJob job{meeting_id,
                  previous.title,
                  previous.started_at,
                  std::move(*resolved),
                  std::move(*folders),
                  state->media_dir,
                  pool};
    // One task per action. The folder lock makes them run one after another even when they are
    // started together.
    app.runtime().spawn([&app, job = std::move(job)] { rename_exported_files(app, job); });
  }
}

} // namespace vorma::app::exports

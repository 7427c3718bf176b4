// The import batch: the one process-wide queue of files waiting to be
// imported, the item the runner took last, the counts the front end shows and
// what became of each phone or watch recording. Every operation runs under
// the batch lock and holds it only for its own length; `emit_import_batch`
// is never called with the lock held.
//
//   auto batch = app.managed<engine::ImportBatch>();
//   { auto held = batch->lock_import_batch(); next = held->take_next_import(std::nullopt, false); }
//   emit_import_batch(app);
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/engine/import/import_types.h"
#include "vorma-core/json.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::engine {

// Why the runner does not take an item now; none while it is not waiting.
enum class BatchWait : std::uint8_t { Recording = 0, Finishing = 1, Call = 2 };

std::string_view to_string(BatchWait value); // "recording", "finishing", "call"

// One item of the queue.
struct QueuedImport {
  std::uint64_t id = 0;
  ImportRequest request;
  bool operator==(const QueuedImport&) const = default;
};

// One queued file as the front end lists it.
struct QueuedFile {
  std::uint64_t id = 0;
  std::string file_name;
  std::optional<std::string> title;
  bool operator==(const QueuedFile&) const = default;
};

struct ImportBatchStatus {
  std::uint64_t position = 0;
  std::uint64_t total = 0;
  std::optional<BatchWait> waiting;
  std::vector<QueuedFile> queued; // front of the queue first
  bool operator==(const ImportBatchStatus&) const = default;
};

// {"position", "queued": [{"fileName", "id", "title"}], "total", "waiting"}:
// the keys in alphabetical order, as the front end reads them by name.
OrderedJson import_batch_status_to_json(const ImportBatchStatus& status);

// The item the runner took last, with its two flags and the failed row it runs again.
struct CurrentImport {
  std::optional<std::string> companion_meeting_id; // none: a plain file
  bool preempted = false; // a recording start took the engine from this phone import
  bool discard = false;   // the companion imports were dropped while it ran
  std::optional<std::string> replaces = std::nullopt; // the failed import row this item runs again
};

// What `take_next_import` answers.
struct TakenImport {
  enum class Kind { Item, Wait, Done };
  Kind kind = Kind::Done;
  QueuedImport item;            // Kind::Item
  std::uint64_t generation = 0; // the current generation of the taken item
};

// What `enqueue_imports` answers when it queued the requests.
struct Enqueued {
  bool held_plain = false;   // the batch already held a plain-file import
  bool start_runner = false; // the runner was not running
};

// The batch's fields and the operations on them; reached only through the
// batch lock.
struct ImportBatchState {
  std::optional<std::uint64_t> current_item_id;
  std::deque<QueuedImport> queue;
  std::uint64_t total = 0;
  std::uint64_t taken = 0;
  std::uint64_t next_id = 0;
  std::optional<CurrentImport> current;
  std::uint64_t cancel_generation = 0;
  std::uint64_t current_generation = 0;
  std::uint64_t plain_files_started = 0;
  std::map<std::string, CompanionImportState, std::less<>> companion_states;
  std::set<std::string, std::less<>> retried_ids;
  bool runner_running = false;
  bool front_was_requeued = false;
  std::optional<BatchWait> wait_reason;
  // The folder of this run's last admitted file: the import dialogs open there.
  std::optional<std::filesystem::path> last_import_folder;

  // Appends the requests, or refuses plain files with Busy when `busy` and
  // the batch holds no plain-file import.
  std::expected<Enqueued, AdmitError> enqueue_imports(std::vector<ImportRequest> requests,
                                                      bool busy);
  TakenImport take_next_import(std::optional<BatchWait> wait, bool pending_start);
  void clear_batch();
  void drop_queued_imports();
  bool remove_queued_import(std::uint64_t id);
  // False without a current item, for a plain file or a cancelled item; else
  // true without an id, or whether the companion's meeting id is `meeting_id`.
  bool batch_current_is(std::optional<std::string_view> meeting_id) const;
  bool current_cancelled() const; // the generations differ
  // Drops the queue (companions 7), clears front was requeued and the wait,
  // raises the cancel generation.
  void cancel_batch();
  // After the runner failed or the application state went: cancel, running
  // companions 8, no current item, the batch emptied and the runner stopped.
  void abandon_batch();
  // Null (nothing) while total is 0.
  std::optional<ImportBatchStatus> status() const;
};

class ImportBatch {
public:
  class Guard {
  public:
    ImportBatchState& operator*() const { return *state_; }
    ImportBatchState* operator->() const { return state_; }

  private:
    friend class ImportBatch;
    Guard(std::mutex& mutex, ImportBatchState& state) : lock_(mutex), state_(&state) {}
    std::unique_lock<std::mutex> lock_;
    ImportBatchState* state_;
  };

  ImportBatch() = default;
  ImportBatch(const ImportBatch&) = delete;
  ImportBatch& operator=(const ImportBatch&) = delete;

  Guard lock_import_batch() { return Guard(mutex_, state_); }

  // The status last sent as import:batch, under its own lock (taken before
  // the batch lock).
  std::mutex last_emitted_mutex;
  std::optional<ImportBatchStatus> last_emitted;

private:
  std::mutex mutex_;
  ImportBatchState state_;
};

// The status of the moment; nothing while no batch runs.
std::optional<ImportBatchStatus> engine_get_import_batch(ImportBatch& batch);

// Sends import:batch when the status differs from the one sent last.
void emit_import_batch(AppHandle& app);
// Logs "import: rejected — {text}" and sends import:rejected {"message"}.
void emit_import_rejected(AppHandle& app, std::string_view text);

// The nine importable extensions, lower case.
inline constexpr std::array<std::string_view, 9> kImportExtensions = {
    "wav", "mp3", "m4a", "mp4", "mov", "mkv", "flac", "ogg", "aac"};

// Whether the extension is one of the nine importable ones (any ASCII case).
bool is_supported_import_file(const std::filesystem::path& path);

// Files and folders the user chose or dropped, into the queue (on the
// blocking pool; its effects are events).
void admit_import_paths(AppHandle& app, const std::vector<std::filesystem::path>& paths);

// Plain-file requests into the queue under the busy rule, then import:queued
// (when `skipped` is above 0 or the batch held plain files), the reveal, the
// status and the runner. A request that replaces a failed import whose rerun
// is already queued is left out; one whose rerun is running is refused with
// Rejected "This file is already being imported.". Answers that or the Busy
// refusal (nothing queued, nothing sent), or Failed "App state unavailable."
// early at start-up.
std::expected<void, AdmitError>
queue_import_requests(AppHandle& app, std::vector<ImportRequest> requests, std::size_t skipped = 0);

} // namespace vorma::app::engine

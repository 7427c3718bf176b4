#include "app/engine/import_batch.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <system_error>
#include <tuple>

#include "app/database/invalidation.h"
#include "app/engine/import/decoder.h"
#include "app/engine/import/import_cancel.h"
#include "app/engine/import/runner.h"
#include "app/engine/import/session.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/session/session.h"
#include "app/text/unicode.h"
#include "vorma-core/ascii.h"
#include "vorma-core/log.h"

namespace vorma::app::engine {

std::string_view to_string(BatchWait value) {
  switch (value) {
  case BatchWait::Recording: return "recording";
  case BatchWait::Finishing: return "finishing";
  case BatchWait::Call: return "call";
  }
  return "recording";
}

OrderedJson import_batch_status_to_json(const ImportBatchStatus& status) {
  OrderedJson queued = OrderedJson::array();
  for (const QueuedFile& item : status.queued) {
    OrderedJson entry = OrderedJson::object();
    entry["fileName"] = item.file_name;
    entry["id"] = item.id;
    entry["title"] = item.title ? OrderedJson(*item.title) : OrderedJson(nullptr);
    queued.push_back(std::move(entry));
  }
  OrderedJson out = OrderedJson::object();
  out["position"] = status.position;
  out["queued"] = std::move(queued);
  out["total"] = status.total;
  out["waiting"] =
      status.waiting ? OrderedJson(std::string(to_string(*status.waiting))) : OrderedJson(nullptr);
  return out;
}

bool ImportBatchState::current_cancelled() const { return cancel_generation != current_generation; }

std::optional<ImportBatchStatus> ImportBatchState::status() const {
  if (total == 0) return std::nullopt;
  ImportBatchStatus out;
  out.position = taken + ((!current || current_cancelled()) ? 1 : 0);
  out.total = total;
  out.waiting = wait_reason;
  for (const QueuedImport& item : queue)
    out.queued.push_back({item.id, import_source_name(item.request).value_or(""),
                          default_import_title(item.request)});
  return out;
}

std::optional<ImportBatchStatus> engine_get_import_batch(ImportBatch& batch) {
  return batch.lock_import_batch()->status();
}

namespace {

constexpr std::string_view kRunnerTarget = "vorma_app::engine::import::runner";
constexpr std::string_view kImportTarget = "vorma_app::engine::import";
constexpr std::string_view kAlreadyBeingImported = "This file is already being imported.";

bool is_plain(const QueuedImport& item) { return !item.request.companion; }

TakenImport taken_of(TakenImport::Kind kind) {
  TakenImport out;
  out.kind = kind;
  return out;
}

bool is_hidden(const std::filesystem::path& path) {
  return path.filename().string().starts_with('.');
}

} // namespace

std::expected<Enqueued, AdmitError>
ImportBatchState::enqueue_imports(std::vector<ImportRequest> requests, bool busy) {
  const bool held_plain = std::ranges::any_of(queue, is_plain) ||
                          (current && !current->companion_meeting_id && !current_cancelled());
  if (requests.empty()) return Enqueued{.held_plain = held_plain, .start_runner = false};
  const bool any_plain =
      std::ranges::any_of(requests, [](const ImportRequest& r) { return !r.companion; });
  // Files join a batch that already holds plain files even during a
  // recording (they wait); a phone recording is never refused here.
  if (any_plain && busy && !held_plain) return std::unexpected(AdmitError::busy());
  for (ImportRequest& request : requests) {
    if (request.companion)
      companion_states.insert_or_assign(request.companion->meeting_id,
                                        CompanionImportState::Queued);
    queue.push_back({next_id++, std::move(request)});
    ++total;
  }
  const bool start_runner = !runner_running;
  runner_running = true;
  return Enqueued{.held_plain = held_plain, .start_runner = start_runner};
}

TakenImport ImportBatchState::take_next_import(std::optional<BatchWait> wait, bool pending_start) {
  if (queue.empty()) {
    clear_batch();
    wait_reason.reset();
    runner_running = false;
    return taken_of(TakenImport::Kind::Done);
  }
  std::optional<std::size_t> index;
  if (!wait) {
    index = 0;
  } else if (*wait != BatchWait::Recording && !pending_start && plain_files_started == 0) {
    // The first plain file of a batch need not wait for a finishing
    // recording or a call; a requeued front item keeps waiting.
    const auto plain = std::ranges::find_if(queue, is_plain);
    if (plain != queue.end() && !(plain == queue.begin() && front_was_requeued))
      index = static_cast<std::size_t>(plain - queue.begin());
  }
  if (!index) {
    wait_reason = wait;
    return taken_of(TakenImport::Kind::Wait);
  }

  wait_reason.reset();
  QueuedImport item = std::move(queue[*index]);
  queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(*index));
  ++taken;
  current_item_id = item.id;
  if (item.request.companion)
    companion_states.insert_or_assign(item.request.companion->meeting_id,
                                      CompanionImportState::Running);
  else
    ++plain_files_started;
  if (*index == 0) front_was_requeued = false;
  current = CurrentImport{.companion_meeting_id =
                              item.request.companion
                                  ? std::optional<std::string>(item.request.companion->meeting_id)
                                  : std::nullopt,
                          .replaces = item.request.replaces};
  current_generation = cancel_generation;
  TakenImport out = taken_of(TakenImport::Kind::Item);
  out.item = std::move(item);
  out.generation = current_generation;
  return out;
}

void ImportBatchState::clear_batch() {
  queue.clear();
  current_item_id.reset();
  total = 0;
  taken = 0;
  plain_files_started = 0;
}

void ImportBatchState::drop_queued_imports() {
  for (const QueuedImport& item : queue)
    if (item.request.companion)
      companion_states.insert_or_assign(item.request.companion->meeting_id,
                                        CompanionImportState::Dropped);
  clear_batch();
}

bool ImportBatchState::remove_queued_import(std::uint64_t id) {
  const auto found =
      std::ranges::find_if(queue, [id](const QueuedImport& item) { return item.id == id; });
  if (found == queue.end()) return false;
  const bool was_front = found == queue.begin();
  if (found->request.companion)
    companion_states.insert_or_assign(found->request.companion->meeting_id,
                                      CompanionImportState::Cancelled);
  queue.erase(found);
  if (total > 0) --total;
  if (was_front) front_was_requeued = false;
  if (queue.empty() && !current) {
    clear_batch();
    wait_reason.reset();
  }
  return true;
}

bool ImportBatchState::batch_current_is(std::optional<std::string_view> meeting_id) const {
  if (!current || !current->companion_meeting_id || current_cancelled()) return false;
  return !meeting_id || *current->companion_meeting_id == *meeting_id;
}

void ImportBatchState::cancel_batch() {
  drop_queued_imports();
  front_was_requeued = false;
  wait_reason.reset();
  ++cancel_generation;
}

void ImportBatchState::abandon_batch() {
  cancel_batch();
  for (auto& [meeting_id, state] : companion_states)
    if (state == CompanionImportState::Running) state = CompanionImportState::Failed;
  current.reset();
  (void)take_next_import(std::nullopt, false);
}

void emit_import_batch(AppHandle& app) {
  auto batch = app.managed_or_make<ImportBatch>();
  std::lock_guard last(batch->last_emitted_mutex);
  std::optional<ImportBatchStatus> status = engine_get_import_batch(*batch);
  if (status == batch->last_emitted) return;
  const OrderedJson payload = status ? import_batch_status_to_json(*status) : OrderedJson(nullptr);
  (void)database::emit_to_windows(app, "import:batch", payload);
  batch->last_emitted = std::move(status);
}

void emit_import_rejected(AppHandle& app, std::string_view text) {
  log::warn(kImportTarget, "import: rejected — {}", text);
  OrderedJson payload = OrderedJson::object();
  payload["message"] = text;
  (void)database::emit_to_windows(app, "import:rejected", payload);
}

bool is_supported_import_file(const std::filesystem::path& path) {
  const std::string extension = path.extension().string();
  if (extension.size() < 2) return false;
  return std::ranges::find(kImportExtensions, ascii_lower(extension.substr(1))) !=
         kImportExtensions.end();
}

namespace {

struct CollectedFiles {
  std::vector<std::filesystem::path> supported; // in admission order
  std::uint64_t skipped = 0;
};

// The folder's direct regular files, hidden ones left out, by lower-cased
// name, then exact name, then read order. Nothing when it cannot be read.
std::optional<std::vector<std::filesystem::path>>
folder_files(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return std::nullopt;
  struct Named {
    std::string lower;
    std::string name;
    std::filesystem::path path;
  };
  std::vector<Named> files;
  for (const std::filesystem::directory_iterator end; entries != end; entries.increment(error)) {
    if (error) break;
    const std::filesystem::directory_entry& entry = *entries;
    std::string name = entry.path().filename().string();
    if (name.starts_with('.')) continue;
    std::error_code kind_error;
    if (!entry.is_regular_file(kind_error) || kind_error) continue;
    files.push_back({text::unicode_lower(name), std::move(name), entry.path()});
  }
  std::ranges::stable_sort(files, [](const Named& a, const Named& b) {
    return std::tie(a.lower, a.name) < std::tie(b.lower, b.name);
  });
  std::vector<std::filesystem::path> out;
  out.reserve(files.size());
  for (Named& file : files)
    out.push_back(std::move(file.path));
  return out;
}

CollectedFiles collect_import_files(const std::vector<std::filesystem::path>& paths) {
  std::vector<std::filesystem::path> files;
  CollectedFiles out;
  for (const std::filesystem::path& path : paths) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (!error && std::filesystem::is_directory(status)) {
      if (auto inside = folder_files(path)) {
        files.insert(files.end(), std::make_move_iterator(inside->begin()),
                     std::make_move_iterator(inside->end()));
        continue;
      }
    } else if (!error && std::filesystem::is_regular_file(status)) {
      files.push_back(path);
      continue;
    }
    ++out.skipped;
  }
  for (std::filesystem::path& file : files) {
    if (is_hidden(file)) continue;
    if (is_supported_import_file(file))
      out.supported.push_back(std::move(file));
    else
      ++out.skipped;
  }
  return out;
}

// A recording holds the engine and no import does: plain files then have no
// batch to join. A recording that is still starting does not count.
bool busy_for_new_files(AppHandle& app, session::SessionRegistry& registry) {
  bool held = false;
  {
    auto session = registry.lock_session();
    const bool starting = session->busy != 0 ||
                          (session->starting_slot && session->starting_slot->source != "imported");
    held = !starting && (session->meeting_id || session->starting_slot);
  }
  return held && !slot_holds_import(app);
}

} // namespace

std::expected<void, AdmitError>
queue_import_requests(AppHandle& app, std::vector<ImportRequest> requests, std::size_t skipped) {
  auto state = app.state();
  if (!state || !state->session)
    return std::unexpected(AdmitError::failed("App state unavailable."));
  const bool busy = busy_for_new_files(app, *state->session);
  std::expected<Enqueued, AdmitError> enqueued;
  std::size_t queued = 0;
  {
    auto batch = app.managed_or_make<ImportBatch>()->lock_import_batch();
    // A failed import asked to run again while its rerun runs would import the
    // file twice. A cancelled rerun is on its way out and keeps the failed row.
    const bool rerun_running = std::ranges::any_of(requests, [&](const ImportRequest& request) {
      return request.replaces && batch->current && !batch->current_cancelled() &&
             batch->current->replaces == request.replaces;
    });
    if (rerun_running)
      return std::unexpected(AdmitError::rejected(std::string(kAlreadyBeingImported)));
    // One asked to run again while its rerun still waits is not queued twice.
    std::erase_if(requests, [&](const ImportRequest& request) {
      return request.replaces && std::ranges::any_of(batch->queue, [&](const QueuedImport& item) {
               return item.request.replaces == request.replaces;
             });
    });
    if (requests.empty()) return {};
    queued = requests.size();
    enqueued = batch->enqueue_imports(std::move(requests), busy);
  }
  VORMA_TRY(enqueued);
  log::info(kRunnerTarget, "import batch: queued={} skipped={}", queued, skipped);
  if (skipped > 0 || enqueued->held_plain) {
    OrderedJson payload = OrderedJson::object();
    payload["queued"] = queued;
    payload["skipped"] = skipped;
    (void)database::emit_to_windows(app, "import:queued", payload);
  }
  emit_import_reveal(app);
  emit_import_batch(app);
  if (enqueued->start_runner) start_import_runner(app);
  return {};
}

void admit_import_paths(AppHandle& app, const std::vector<std::filesystem::path>& paths) {
  if (paths.empty()) return;
  CollectedFiles files = collect_import_files(paths);
  if (files.supported.empty()) {
    emit_import_rejected(app, "Unsupported file. " + std::string(kSupportedFormatsSentence));
    return;
  }
  auto state = app.state();
  if (!state || !state->session) return;
  app.managed_or_make<ImportBatch>()->lock_import_batch()->last_import_folder =
      files.supported.back().parent_path();

  std::vector<ImportRequest> requests;
  requests.reserve(files.supported.size());
  for (std::filesystem::path& file : files.supported) {
    ImportRequest request;
    request.path = std::move(file);
    requests.push_back(std::move(request));
  }
  if (auto queued = queue_import_requests(app, std::move(requests), files.skipped); !queued)
    emit_import_rejected(app, admit_error_text(queued.error()));
}

} // namespace vorma::app::engine

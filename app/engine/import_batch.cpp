#include "app/engine/import_batch.h"

#include "app/engine/import/session.h"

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

bool ImportBatchState::current_cancelled() const {
  return cancel_generation != current_generation;
}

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

// Placeholder bodies until the batch's queue is built.
std::expected<Enqueued, AdmitError> ImportBatchState::enqueue_imports(std::vector<ImportRequest>,
                                                                      bool) {
  return std::unexpected(AdmitError::busy());
}
TakenImport ImportBatchState::take_next_import(std::optional<BatchWait>, bool) { return {}; }
void ImportBatchState::clear_batch() {}
void ImportBatchState::drop_queued_imports() {}
bool ImportBatchState::remove_queued_import(std::uint64_t) { return false; }
bool ImportBatchState::batch_current_is(std::optional<std::string_view>) const { return false; }
void ImportBatchState::cancel_batch() {}
void ImportBatchState::abandon_batch() {}
void emit_import_batch(AppHandle&) {}
void emit_import_rejected(AppHandle&, std::string_view) {}
bool is_supported_import_file(const std::filesystem::path&) { return false; }
void admit_import_paths(AppHandle&, const std::vector<std::filesystem::path>&) {}

} // namespace vorma::app::engine

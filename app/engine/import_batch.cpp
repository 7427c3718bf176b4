#include "app/engine/import_batch.h"

namespace vorma::app::engine {

std::string_view to_string(ImportWaiting value) {
  switch (value) {
  case ImportWaiting::Recording: return "recording";
  case ImportWaiting::Finishing: return "finishing";
  case ImportWaiting::Call: return "call";
  }
  return "recording";
}

OrderedJson import_batch_status_to_json(const ImportBatchStatus& status) {
  OrderedJson queued = OrderedJson::array();
  for (const QueuedImport& item : status.queued) {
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

std::optional<ImportBatchStatus> engine_get_import_batch(ImportBatch& batch) {
  auto held = batch.lock_import_batch();
  if (held->total == 0) return std::nullopt;
  return *held;
}

} // namespace vorma::app::engine

// The import batch: the imported files that run one after another, with how
// far the batch has got and why it is held back. One batch exists per process;
// it lives outside the application state so that its status can be read from
// the first front-end call on. The batch runner changes it under its lock.
//
//   auto batch = app.managed<engine::ImportBatch>();
//   { auto held = batch->lock_import_batch(); held->position += 1; }
//   if (auto status = engine_get_import_batch(*batch)) emit("import:batch", to_json(*status));
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-core/json.h"

namespace vorma::app::engine {

// Why a running batch waits before its next file.
enum class ImportWaiting { Recording, Finishing, Call };

std::string_view to_string(ImportWaiting value);

// One import still waiting in the queue.
struct QueuedImport {
  std::uint64_t id = 0;
  std::string file_name;
  std::optional<std::string> title;
  bool operator==(const QueuedImport&) const = default;
};

struct ImportBatchStatus {
  std::uint64_t position = 0; // how far the batch has got
  std::uint64_t total = 0;    // imports in the batch; 0 means no batch runs
  std::optional<ImportWaiting> waiting;
  std::vector<QueuedImport> queued; // front of the queue first
  bool operator==(const ImportBatchStatus&) const = default;
};

// {"position", "queued": [{"fileName", "id", "title"}], "total", "waiting"}:
// the batch's keys in alphabetical order, as in the import:batch event.
OrderedJson import_batch_status_to_json(const ImportBatchStatus& status);

class ImportBatch {
public:
  // The status, under the import-batch lock for as long as the guard lives.
  class Guard {
  public:
    ImportBatchStatus& operator*() const { return *status_; }
    ImportBatchStatus* operator->() const { return status_; }

  private:
    friend class ImportBatch;
    Guard(std::mutex& mutex, ImportBatchStatus& status) : lock_(mutex), status_(&status) {}
    std::unique_lock<std::mutex> lock_;
    ImportBatchStatus* status_;
  };

  ImportBatch() = default;
  ImportBatch(const ImportBatch&) = delete;
  ImportBatch& operator=(const ImportBatch&) = delete;

  // Holds are short: a copy or an update of the status, no I/O.
  Guard lock_import_batch() { return Guard(mutex_, status_); }

private:
  std::mutex mutex_;
  ImportBatchStatus status_;
};

// A copy of the running batch's status, taken under the lock; nothing when no
// batch runs (a batch whose total is 0 counts as none).
std::optional<ImportBatchStatus> engine_get_import_batch(ImportBatch& batch);

} // namespace vorma::app::engine

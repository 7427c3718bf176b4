// Where the model downloads stand: the manager's phase, every pack's status
// and byte counts, and the running batch's totals, behind one mutex. Sent
// whole to the front end as `download:progress` after every visible change
// and returned whole by `download_get_state`.
//
//   auto shared = std::make_shared<SharedDownloadState>(initial_download_state(catalogue));
//   OrderedJson view = serialize_download_state(shared->snapshot());
//   PackProgressReport report(shared, ModelKind::Vad, percent, emit);  // one per fetch
//   report(received, total);   // emits at most once per whole percent of the batch
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/download/model_catalogue.h"
#include "vorma-core/json.h"

namespace vorma::app {

class AppHandle;

enum class PackStatus : std::uint8_t {
  Pending,
  Downloading,
  Extracting,
  Complete,
  Skipped,
  Failed
};
// "pending", "downloading", ...
std::string_view pack_status_text(PackStatus status);

struct DownloadPhase {
  enum class Status : std::uint8_t { Idle, Downloading, AwaitingOnboarding, Complete, Failed };
  Status status = Status::Idle;
  // Only for Failed: the text the user sees.
  std::string reason;

  static DownloadPhase failed(std::string reason) { return {Status::Failed, std::move(reason)}; }
  bool operator==(const DownloadPhase&) const = default;
};
// The variant name for log lines: "Downloading", or `Failed("reason")`.
std::string phase_log_name(const DownloadPhase& phase);

struct PackProgress {
  PackStatus status = PackStatus::Pending;
  std::uint64_t downloaded_bytes = 0;
  // As the server announced it; 0 while unknown.
  std::uint64_t total_bytes = 0;
  // The archive's size from the catalogue; never changes.
  std::uint64_t zip_bytes = 0;
  // The fetch is retrying a download server it could not reach.
  bool unreachable = false;
  bool operator==(const PackProgress&) const = default;
};

struct DownloadState {
  // The kinds of the running (or last) batch; not sent.
  std::vector<ModelKind> batch_kinds;
  DownloadPhase phase;
  std::map<ModelKind, PackProgress> models;
  // The batch's totals over `batch_kinds`.
  std::uint64_t downloaded_bytes = 0;
  std::uint64_t total_bytes = 0;
};

// Phase Idle, no batch, one pending entry per catalogue pack with its size.
DownloadState initial_download_state(const std::vector<ModelPack>& catalogue);

struct SharedDownloadState {
  SharedDownloadState() = default;
  explicit SharedDownloadState(DownloadState first) : value(std::move(first)) {}

  mutable std::mutex mutex;
  DownloadState value;

  // A deep copy taken under the mutex.
  DownloadState snapshot() const {
    std::lock_guard lock(mutex);
    return value;
  }
};

// {"phase":{"status":...[,"reason"]},"downloadedBytes","totalBytes","models":{key:{...}}};
// a pack's entry carries "unreachable":true only while its fetch retries a
// server it could not reach.
OrderedJson serialize_download_state(const DownloadState& state);

// Sends the state to the front end; the real one emits `download:progress`.
using ProgressEmitter = std::function<void(const DownloadState&)>;
// Emits `download:progress` with the serialised state to every window.
void emit_download_progress(AppHandle& app, const DownloadState& state);
ProgressEmitter download_progress_emitter(AppHandle& app);

// Sets both totals to the sums over `batch_kinds`; call with the mutex held.
void recompute_download_totals(DownloadState& state);

// Marks `kind` failed (counts unchanged, no longer retrying) and emits while
// still holding the mutex.
void mark_pack_failed(SharedDownloadState& shared, ModelKind kind, const ProgressEmitter& emit);

// Notes whether `kind`'s fetch is retrying a server it could not reach, and
// emits when that changed (a pack no longer downloading is left alone).
void mark_pack_unreachable(SharedDownloadState& shared, ModelKind kind, bool unreachable,
                           const ProgressEmitter& emit);

// The highest batch percentage sent so far; one per batch, shared by its fetches.
using LastEmittedPercent = std::shared_ptr<std::atomic<std::uint8_t>>;
inline LastEmittedPercent new_batch_percent() {
  return std::make_shared<std::atomic<std::uint8_t>>(0);
}

// One fetch's progress report. It never waits for the state: a report that
// finds the mutex taken is dropped. It emits only when the batch percentage
// rises above the last one sent, so the event fires at most once per whole
// percent, never backwards and never while the batch total is unknown.
class PackProgressReport {
public:
  PackProgressReport(std::shared_ptr<SharedDownloadState> state, ModelKind kind,
                     LastEmittedPercent last_emitted, ProgressEmitter emit)
      : state_(std::move(state)), kind_(kind), last_emitted_(std::move(last_emitted)),
        emit_(std::move(emit)) {}

  // `downloaded` and `total` of 0 never overwrite known values.
  void operator()(std::uint64_t downloaded, std::uint64_t total) const;

private:
  std::shared_ptr<SharedDownloadState> state_;
  ModelKind kind_;
  LastEmittedPercent last_emitted_;
  ProgressEmitter emit_;
};

// The batch percentage: rounded half away from zero, clamped to 0..100.
std::uint8_t batch_percent(std::uint64_t downloaded, std::uint64_t total);

// Emits `llm:model-progress` {"meetingId":"*","progress":{status,progress,message}};
// a failed emission is dropped.
void emit_llm_model_progress(AppHandle& app, std::string_view status, double progress,
                             std::string_view message);

} // namespace vorma::app

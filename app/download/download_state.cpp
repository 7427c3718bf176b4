/*
 * Builds the download state from the catalogue, turns it into JSON for the front end and applies
 * changes to it while fetches run. A fetch's report stores its pack's counts, sums the batch
 * again, and hands the state to the emitter if the rounded percentage rose. The two marking
 * functions change one pack's entry and emit without touching the totals. All three run their
 * emitter with the state's mutex held, so an emitter must read the state it is given and never
 * lock that mutex again.
 */
#include "app/download/download_state.h"

#include <algorithm>
#include <cmath>

#include "app/frame/app_handle.h"
#include "platform/shell/shell.h"

namespace vorma::app {

namespace {

// Failed leaves the switch and shares the final return, which also gives a value outside the enum
// a defined text. With no default label, compilers can warn when a new status lacks a case.
std::string_view phase_status_key(DownloadPhase::Status status) {
  switch (status) {
  case DownloadPhase::Status::Idle: return "idle";
  case DownloadPhase::Status::Downloading: return "downloading";
  case DownloadPhase::Status::AwaitingOnboarding: return "awaitingOnboarding";
  case DownloadPhase::Status::Complete: return "complete";
  case DownloadPhase::Status::Failed: break;
  }
  return "failed";
}

} // namespace

std::string_view pack_status_text(PackStatus status) {
  switch (status) {
  case PackStatus::Pending: return "pending";
  case PackStatus::Downloading: return "downloading";
  case PackStatus::Extracting: return "extracting";
  case PackStatus::Complete: return "complete";
  case PackStatus::Skipped: return "skipped";
  case PackStatus::Failed: break;
  }
  return "failed";
}

std::string phase_log_name(const DownloadPhase& phase) {
  switch (phase.status) {
  case DownloadPhase::Status::Idle: return "Idle";
  case DownloadPhase::Status::Downloading: return "Downloading";
  case DownloadPhase::Status::AwaitingOnboarding: return "AwaitingOnboarding";
  case DownloadPhase::Status::Complete: return "Complete";
  case DownloadPhase::Status::Failed: break;
  }
  return "Failed(\"" + phase.reason + "\")";
}

DownloadState initial_download_state(const std::vector<ModelPack>& catalogue) {
  DownloadState state;
  // Only the archive size is filled in; `total_bytes` stays 0 until a fetch reports one. Two packs
  // of the same kind would share one entry, the later replacing the earlier.
  for (const ModelPack& pack : catalogue)
    state.models[pack.kind] = PackProgress{.zip_bytes = pack.size_bytes};
  return state;
}

OrderedJson serialize_download_state(const DownloadState& state) {
  // Keys come out in the order they are inserted, so moving these assignments changes the emitted
  // text that the tests compare.
  OrderedJson phase = OrderedJson::object();
  phase["status"] = phase_status_key(state.phase.status);
  if (state.phase.status == DownloadPhase::Status::Failed) phase["reason"] = state.phase.reason;

  OrderedJson models = OrderedJson::object();
  // The map is sorted by kind, so packs appear in enum order, not catalogue order.
  for (const auto& [kind, pack] : state.models) {
    OrderedJson entry = OrderedJson::object();
    entry["status"] = pack_status_text(pack.status);
    entry["downloadedBytes"] = pack.downloaded_bytes;
    entry["totalBytes"] = pack.total_bytes;
    entry["zipBytes"] = pack.zip_bytes;
    if (pack.unreachable) entry["unreachable"] = true;
    models[std::string(model_kind_key(kind))] = std::move(entry);
  }

  OrderedJson out = OrderedJson::object();
  out["phase"] = std::move(phase);
  out["downloadedBytes"] = state.downloaded_bytes;
  out["totalBytes"] = state.total_bytes;
  out["models"] = std::move(models);
  return out;
}

void emit_download_progress(AppHandle& app, const DownloadState& state) {
  app.shell().emit("download:progress", serialize_download_state(state));
}

ProgressEmitter download_progress_emitter(AppHandle& app) {
  // The lambda holds a reference to `app`, so the handle must outlive every copy of the emitter.
  return [&app](const DownloadState& state) { emit_download_progress(app, state); };
}

void recompute_download_totals(DownloadState& state) {
  std::uint64_t downloaded = 0;
  std::uint64_t total = 0;
  for (ModelKind kind : state.batch_kinds) {
    auto it = state.models.find(kind);
    // A batch kind without an entry adds nothing. A pack whose total is still 0 adds its received
    // bytes but no total, so the sum of bytes can exceed the total for a while.
    if (it == state.models.end()) continue;
    downloaded += it->second.downloaded_bytes;
    total += it->second.total_bytes;
  }
  state.downloaded_bytes = downloaded;
  state.total_bytes = total;
}

void mark_pack_failed(SharedDownloadState& shared, ModelKind kind, const ProgressEmitter& emit) {
  std::lock_guard lock(shared.mutex);
  auto it = shared.value.models.find(kind);
  if (it != shared.value.models.end()) {
    it->second.status = PackStatus::Failed;
    it->second.unreachable = false;
  }
  // Emits even when `kind` has no entry.
  if (emit) emit(shared.value);
}

void mark_pack_unreachable(SharedDownloadState& shared, ModelKind kind, bool unreachable,
                           const ProgressEmitter& emit) {
  std::lock_guard lock(shared.mutex);
  auto it = shared.value.models.find(kind);
  // The missing-entry test must come first, since the other two dereference the iterator.
  if (it == shared.value.models.end() || it->second.status != PackStatus::Downloading ||
      it->second.unreachable == unreachable)
    return;
  it->second.unreachable = unreachable;
  if (emit) emit(shared.value);
}

std::uint8_t batch_percent(std::uint64_t downloaded, std::uint64_t total) {
  if (total == 0) return 0;
  // Dividing as doubles avoids the overflow that multiplying a large byte count by 100 could
  // cause. 5 of 1000 bytes is 0.5, which rounds to 1.
  const double percent =
      std::round(static_cast<double>(downloaded) / static_cast<double>(total) * 100.0);
  // Clamping has to precede the cast, because converting a double outside the target's range is
  // undefined: 300 of 200 bytes gives 150, sent as 100.
  return static_cast<std::uint8_t>(std::clamp(percent, 0.0, 100.0));
}

void PackProgressReport::operator()(std::uint64_t downloaded, std::uint64_t total) const {
  std::unique_lock lock(state_->mutex, std::try_to_lock);
  // Someone else is changing the state: the next report carries newer numbers.
  if (!lock.owns_lock()) return;
  DownloadState& state = state_->value;
  if (auto it = state.models.find(kind_); it != state.models.end()) {
    // Zero means "no news" here, but a smaller non-zero count is accepted, so a restarted fetch
    // can lower the sum.
    if (downloaded != 0) it->second.downloaded_bytes = downloaded;
    if (total != 0) it->second.total_bytes = total;
  }
  recompute_download_totals(state);
  if (state.total_bytes == 0) return;
  const std::uint8_t percent = batch_percent(state.downloaded_bytes, state.total_bytes);
  std::uint8_t last = last_emitted_->load();
  // The counter starts at 0, so a batch still rounding to 0 % emits nothing.
  if (percent <= last) return;
  // The exchange claims the percentage before emitting; if the counter changed since the load,
  // this report stays silent. The claim is made even when `emit_` is empty.
  if (last_emitted_->compare_exchange_strong(last, percent) && emit_) emit_(state);
}

void emit_llm_model_progress(AppHandle& app, std::string_view status, double progress,
                             std::string_view message) {
  OrderedJson inner = OrderedJson::object();
  inner["status"] = status;
  inner["progress"] = progress;
  inner["message"] = message;
  OrderedJson payload = OrderedJson::object();
  payload["meetingId"] = "*";
  payload["progress"] = std::move(inner);
  app.shell().emit("llm:model-progress", payload);
}

} // namespace vorma::app

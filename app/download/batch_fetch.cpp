/*
 * Runs a batch with three kinds of thread: the caller's, one per fetch, and one extraction worker.
 * Fetch threads only post how they ended; the caller's thread reads these ends, passes good
 * archives to the worker over a second channel, and alone decides what counts as the first
 * failure. When all fetches are joined it closes the job channel, joins the worker and only then
 * reads the worker's failures. The status methods at the end turn the steps of a batch into
 * changes of the shared state, which several of these threads may request at once.
 */
#include "app/download/batch_fetch.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include <fmt/core.h>

#include "vorma-core/channel.h"
#include "vorma-core/log.h"
#include "vorma-core/thread.h"

namespace vorma::app {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "download::batch";

// Carries the pack's position rather than the pack, since fetches end in any order and the caller
// looks the pack up again in `packs`.
struct FetchEnded {
  std::size_t index = 0;
  FetchOutcome outcome;
};

// `fetch_pack`, whose end the batch always hears of: the batch waits for one
// `FetchEnded` per pack, so an exception (a throwing filesystem call, memory)
// becomes that pack's failure instead of ending its thread silently.
FetchOutcome guarded_fetch(const http::HttpClient& client, const fs::path& models_root,
                           const ModelPack& pack, const ProgressReport& report,
                           const CancellationToken& token, const FetchOptions& options) {
  std::string cause;
  try {
    return fetch_pack(client, models_root, pack, report, token, options);
  } catch (const std::exception& e) {
    cause = e.what();
  } catch (...) {
    cause = "unknown error";
  }
  log::error(kTarget, "Download: {} fetch failed unexpectedly: {}", model_kind_name(pack.kind),
             cause);
  return FetchFailed{fmt::format("failed to fetch {}: {}", pack.id, cause)};
}

} // namespace

Status fetch_batch(const std::vector<ModelPack>& packs, const fs::path& models_root,
                   BatchStatus& status, const CancellationToken& token,
                   const BatchOptions& options) {
  // Comes before `begin_batch`, so a client that cannot be made leaves the shared state untouched.
  auto client = options.make_client();
  if (!client) return fail("failed to create HTTP client: {}", client.error().message);

  std::vector<ModelKind> kinds;
  kinds.reserve(packs.size());
  for (const ModelPack& pack : packs)
    kinds.push_back(pack.kind);
  status.begin_batch(kinds);
  log::info(kTarget, "Download batch: {} zip(s) — {}", packs.size(), format_kinds(kinds));

  const auto started = std::chrono::steady_clock::now();
  auto last_percent = std::make_shared<std::atomic<std::uint8_t>>(0);
  auto [job_sender, job_receiver] = channel::make_unbounded<ExtractJob>();
  // Both channel ends sit in optionals so that they can be destroyed early: resetting `jobs`
  // closes the channel while this function goes on, and the worker can give up its inbox when it
  // fails.
  std::optional<channel::Sender<ExtractJob>> jobs(std::move(job_sender));
  std::optional<channel::Receiver<ExtractJob>> worker_inbox(std::move(job_receiver));
  // Written by the worker thread without a lock, so it may be read only after the worker has been
  // joined.
  std::vector<ExtractFailure> extract_failures;

  auto worker = NamedThread::spawn("model-extract", [&] {
    try {
      extract_failures = run_extract_worker(*worker_inbox, status, models_root, token);
    } catch (...) {
      worker_inbox.reset(); // the batch sees the worker gone
      // Rethrown so that the thread still ends abnormally, which is what `worker_clean` is about
      // to learn from the join.
      throw;
    }
  });
  // The batch carries on without a worker; `handle` then notes a failure for a finished fetch
  // instead of queueing its archive.
  if (!worker) {
    worker_inbox.reset();
    log::error(kTarget, "Download batch: could not start the extraction worker: {}",
               worker.error().message);
  }

  std::optional<std::string> first_failure;
  // Keeps the first text and ignores later ones. It needs no lock because `handle`, its only user,
  // runs on the caller's thread.
  auto note_failure = [&](std::string text) {
    if (!first_failure) first_failure = std::move(text);
  };

  // Once the token has fired, an error or a finished archive is only logged: the pack is not
  // marked failed and no failure is noted, as the batch will answer "cancelled" anyway.
  auto handle = [&](const ModelPack& pack, FetchOutcome outcome) {
    const std::string_view kind = model_kind_name(pack.kind);
    if (std::holds_alternative<FetchCancelled>(outcome)) {
      log::info(kTarget, "Download: {} stream cancelled before/during fetch", kind);
    } else if (auto* failed = std::get_if<FetchFailed>(&outcome)) {
      if (token.is_cancelled()) {
        log::info(kTarget, "Download: {} stream error after cancel: {}", kind, failed->message);
      } else {
        status.mark_failed(pack.kind);
        note_failure(failed->message);
      }
    } else {
      auto& fetched = std::get<Fetched>(outcome);
      if (token.is_cancelled()) {
        // The next fetch of this pack removes the archive.
        log::info(kTarget, "Download: {} stream finished after cancel — discarding", kind);
      } else if (!worker || !jobs->send(ExtractJob{fetched.archive, fetched.received,
                                                   std::string(pack.id), pack.kind})) {
        note_failure(fmt::format("extract worker channel closed before {} stream finished", kind));
      }
    }
  };

  // Each fetch runs on a thread of its own (the transfers block), at most
  // `max_in_flight` at once; their ends are handled here, in the order they come.
  auto [ended_sender, ended_receiver] = channel::make_unbounded<FetchEnded>();
  std::vector<NamedThread> fetches;
  // A limit of 0 would start no fetch, and the loop below would then spin without end.
  const std::size_t limit = options.max_in_flight == 0 ? 1 : options.max_in_flight;
  // `next` always equals `running + done`. With 8 packs and a limit of 6, the first pass gives
  // next 6, running 6, done 0; each end received frees a slot for one of the other two.
  std::size_t next = 0;
  std::size_t running = 0;
  std::size_t done = 0;
  while (done < packs.size()) {
    while (running < limit && next < packs.size()) {
      const std::size_t index = next++;
      ProgressReport report = status.pack_progress(packs[index].kind, last_percent);
      FetchOptions fetch = options.fetch;
      // Replaces any `reach` set in the options. `kind` is captured by value because the callback
      // is used after this loop pass is over.
      fetch.reach = [&status, kind = packs[index].kind](bool unreachable) {
        status.mark_unreachable(kind, unreachable);
      };
      // The thread refers to the client, the packs and the token by reference, which holds because
      // each fetch is joined before this function returns. What belongs to a single pass is copied
      // or moved in.
      auto thread =
          NamedThread::spawn("model-fetch", [&, index, report = std::move(report),
                                             fetch = std::move(fetch), sender = ended_sender] {
            (void)sender.send(FetchEnded{
                index, guarded_fetch(*client, models_root, packs[index], report, token, fetch)});
          });
      if (thread) {
        fetches.push_back(std::move(*thread));
        ++running;
      } else {
        // A thread that never started will post no end, so its pack is counted here; otherwise the
        // loop would wait for it forever.
        handle(packs[index], FetchFailed{"failed to start the fetch: " + thread.error().message});
        ++done;
      }
    }
    // Reached when the remaining packs all failed to start. They are already counted in `done`, so
    // the loop condition ends the loop, whereas `recv` would block.
    if (running == 0) continue;
    auto ended = ended_receiver.recv();
    if (!ended) break;
    --running;
    ++done;
    handle(packs[ended->index], std::move(ended->outcome));
  }
  for (auto& fetch : fetches)
    fetch.join();

  jobs.reset(); // closes the channel: the worker finishes what it has and ends
  bool worker_clean = true;
  // Has to follow the reset above: the worker ends only when the channel is closed, so joining
  // first would block forever.
  if (worker) worker_clean = worker->join();

  // The order of these checks sets which outcome wins: a crashed worker, then cancellation, then
  // the first fetch failure, then the extraction failures.
  if (!worker_clean) return fail("extract worker join: the extraction thread ended abnormally");
  if (token.is_cancelled()) {
    status.publish();
    return fail("cancelled");
  }
  if (!first_failure && extract_failures.empty()) {
    status.publish();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    log::info(kTarget, "Download batch: complete in {:.1f}s", took.count());
    return {};
  }
  if (!first_failure) {
    std::string text;
    for (const auto& failure : extract_failures) {
      if (!text.empty()) text += "; ";
      text += fmt::format("{}: {}", model_kind_name(failure.kind), failure.text);
    }
    return fail(std::move(text));
  }
  return fail(std::move(*first_failure));
}

// The inner scope releases the mutex before `publish`, which takes the lock itself. Kinds without
// an entry in `models` are skipped, not added.
void SharedStateBatchStatus::begin_batch(const std::vector<ModelKind>& kinds) {
  {
    std::lock_guard lock(state_->mutex);
    DownloadState& state = state_->value;
    state.batch_kinds = kinds;
    state.downloaded_bytes = 0;
    state.total_bytes = 0;
    for (const ModelKind kind : kinds) {
      auto entry = state.models.find(kind);
      if (entry == state.models.end()) continue;
      entry->second.status = PackStatus::Downloading;
      entry->second.downloaded_bytes = 0;
      entry->second.total_bytes = 0;
      entry->second.unreachable = false;
    }
  }
  publish();
}

void SharedStateBatchStatus::publish() { publish_download_progress(*state_, emit_); }

ProgressReport
SharedStateBatchStatus::pack_progress(ModelKind kind,
                                      std::shared_ptr<std::atomic<std::uint8_t>> last_percent) {
  PackProgressReport report(state_, kind, std::move(last_percent), emit_);
  // The returned function owns a copy of the report, so it can be called from a fetch thread long
  // after this call has ended.
  return [report](std::uint64_t received, std::uint64_t total) { report(received, total); };
}

void SharedStateBatchStatus::mark_failed(ModelKind kind) { mark_pack_failed(*state_, kind, emit_); }

void SharedStateBatchStatus::mark_unreachable(ModelKind kind, bool unreachable) {
  mark_pack_unreachable(*state_, kind, unreachable, emit_);
}

void SharedStateBatchStatus::mark_extracting(ModelKind kind) {
  std::lock_guard lock(state_->mutex);
  auto entry = state_->value.models.find(kind);
  if (entry != state_->value.models.end()) entry->second.status = PackStatus::Extracting;
  // Runs with the mutex held, so the receiver sees a consistent state but must not wait for that
  // lock itself.
  if (emit_) emit_(state_->value);
}

void SharedStateBatchStatus::mark_complete(ModelKind kind, std::uint64_t received) {
  std::lock_guard lock(state_->mutex);
  auto entry = state_->value.models.find(kind);
  if (entry != state_->value.models.end()) {
    PackProgress& pack = entry->second;
    pack.status = PackStatus::Complete;
    // With no announced total, a `received` of 500 makes both counts 500; with an announced 700,
    // both become 700 whatever was received.
    if (pack.total_bytes == 0) pack.total_bytes = received;
    pack.downloaded_bytes = pack.total_bytes;
  }
  // Done before emitting, so the state sent out already has batch totals that include this pack.
  recompute_download_totals(state_->value);
  if (emit_) emit_(state_->value);
}

Status FetchBatchRunner::run(const std::vector<ModelPack>& packs, const CancellationToken& token) {
  return fetch_batch(packs, models_root_, status_, token, options_);
}

} // namespace vorma::app

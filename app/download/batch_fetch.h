// One download batch: the packs not yet installed are fetched, up to six at
// a time over one shared client, and each verified archive goes to the
// batch's extraction worker as soon as it arrives; the batch answers one
// outcome. `FetchBatchRunner` is the download manager's way to run one over
// the shared download state.
//
//   FetchBatchRunner batches(models_root, manager.state(), download_progress_emitter(app));
//   Status outcome = batches.run(needed, token);  // or fetch_batch(needed, root, status, token)
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "app/download/archive_extraction.h"
#include "app/download/download_manager.h"
#include "app/download/download_state.h"
#include "app/download/model_catalogue.h"
#include "app/download/pack_fetcher.h"
#include "app/http/http_client.h"
#include "vorma-core/error.h"

namespace vorma::app {

struct BatchOptions {
  FetchOptions fetch;
  std::size_t max_in_flight = 6;
  std::function<Result<http::HttpClient>()> make_client = build_fetch_client;
};

// Fetches and installs `packs` (in this order). Success, or one failure
// text: "cancelled" once `token` fired, else the first fetch failure, else
// every extraction failure as "Kind: text" joined by "; ". Blocks until every
// fetch and the extraction worker have ended.
Status fetch_batch(const std::vector<ModelPack>& packs, const std::filesystem::path& models_root,
                   BatchStatus& status, const CancellationToken& token,
                   const BatchOptions& options = {});

// The batch's view of the shared download state: every change under the
// state's mutex, emitted through `emit` as the state's rules say.
class SharedStateBatchStatus final : public BatchStatus {
public:
  SharedStateBatchStatus(std::shared_ptr<SharedDownloadState> state, ProgressEmitter emit)
      : state_(std::move(state)), emit_(std::move(emit)) {}

  void begin_batch(const std::vector<ModelKind>& kinds) override;
  void publish() override;
  ProgressReport pack_progress(ModelKind kind,
                               std::shared_ptr<std::atomic<std::uint8_t>> last_percent) override;
  void mark_failed(ModelKind kind) override;
  void mark_unreachable(ModelKind kind, bool unreachable) override;
  void mark_extracting(ModelKind kind) override;
  void mark_complete(ModelKind kind, std::uint64_t received) override;

private:
  std::shared_ptr<SharedDownloadState> state_;
  ProgressEmitter emit_;
};

// The download manager's batches, run by `fetch_batch` over the shared state.
class FetchBatchRunner final : public BatchRunner {
public:
  FetchBatchRunner(std::filesystem::path models_root, std::shared_ptr<SharedDownloadState> state,
                   ProgressEmitter emit, BatchOptions options = {})
      : models_root_(std::move(models_root)), status_(std::move(state), std::move(emit)),
        options_(std::move(options)) {}

  Status run(const std::vector<ModelPack>& packs, const CancellationToken& token) override;

private:
  std::filesystem::path models_root_;
  SharedStateBatchStatus status_;
  BatchOptions options_;
};

} // namespace vorma::app

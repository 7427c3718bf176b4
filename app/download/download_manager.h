// The download manager's shared state, built once when the application state
// is made: the catalogue, the models folder, the per-kind download status, the
// request channel to the manager's run loop and the models-ready broadcast.
// Running the downloads is the run loop's; this is what it starts from.
//
//   auto downloads = build_download_manager(models_root(data_dir));
//   auto inbox = downloads->take_request_receiver();  // once, by the run loop
//   request_download_start(downloads->requests());
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/download/channels.h"
#include "app/download/model_catalogue.h"

namespace vorma::app {

// How far one kind's pack has come.
struct PackProgress {
  std::uint64_t downloaded_bytes = 0;
  std::uint64_t total_bytes = 0;
  // The archive's size from the catalogue.
  std::uint64_t zip_bytes = 0;
  bool complete = false;
  bool operator==(const PackProgress&) const = default;
};

struct DownloadStatus {
  std::string message;
  std::optional<std::string> error;
  std::map<ModelKind, PackProgress> models;
};

// The status as shared between the manager, its workers and the commands.
struct SharedDownloadStatus {
  mutable std::mutex mutex;
  DownloadStatus value;

  DownloadStatus snapshot() const {
    std::lock_guard lock(mutex);
    return value;
  }
};

// A message to the manager's run loop.
struct DownloadRequest {
  enum class Type : std::uint8_t { Start, DownloadSpecific, Retry };
  Type type = Type::Start;
  // The kinds asked for by DownloadSpecific.
  std::vector<ModelKind> kinds;
};

// The kinds of packs that have just become installed.
using ModelsReady = std::vector<ModelKind>;
inline constexpr std::size_t kModelsReadyCapacity = 16;

class DownloadManager {
public:
  DownloadManager(std::vector<ModelPack> catalogue, std::filesystem::path models_root);
  DownloadManager(const DownloadManager&) = delete;
  DownloadManager& operator=(const DownloadManager&) = delete;

  const std::vector<ModelPack>& catalogue() const { return catalogue_; }
  const std::filesystem::path& models_root() const { return models_root_; }
  const std::shared_ptr<SharedDownloadStatus>& status() const { return status_; }
  // Requests to the run loop; copy it to send from anywhere.
  const channels::Sender<DownloadRequest>& requests() const { return requests_; }
  // Subscribe to learn of newly installed packs; what was sent before is not replayed.
  const channels::BroadcastSender<ModelsReady>& models_ready() const { return models_ready_; }

  // The receiving side of the requests, for the run loop: the first call takes
  // it, every later call gets nothing.
  std::optional<channels::Receiver<DownloadRequest>> take_request_receiver();

private:
  DownloadManager(
      std::vector<ModelPack> catalogue, std::filesystem::path models_root,
      std::pair<channels::Sender<DownloadRequest>, channels::Receiver<DownloadRequest>> requests,
      channels::BroadcastSender<ModelsReady> models_ready);

  std::vector<ModelPack> catalogue_;
  std::filesystem::path models_root_;
  std::shared_ptr<SharedDownloadStatus> status_;
  channels::Sender<DownloadRequest> requests_;
  std::mutex receiver_mutex_;
  std::optional<channels::Receiver<DownloadRequest>> receiver_;
  channels::BroadcastSender<ModelsReady> models_ready_;
};

// The initial state over `catalogue`: one status entry per kind (a later pack
// of the same kind replaces an earlier one) with zero counters and the pack's
// size, an empty message and no error.
std::shared_ptr<DownloadManager> build_download_manager(std::filesystem::path models_root,
                                                        std::vector<ModelPack> catalogue);
// The same over `model_catalogue()`.
std::shared_ptr<DownloadManager> build_download_manager(std::filesystem::path models_root);

// Asks the run loop to start the downloads; never waits, and a run loop that
// has ended is not an error.
void request_download_start(const channels::Sender<DownloadRequest>& requests);

} // namespace vorma::app

#include "app/download/download_manager.h"

namespace vorma::app {

namespace {

DownloadStatus initial_status(const std::vector<ModelPack>& catalogue) {
  DownloadStatus status;
  for (const ModelPack& pack : catalogue)
    status.models[pack.kind] = PackProgress{.zip_bytes = pack.size_bytes};
  return status;
}

// The broadcast with no receiver: a message sent before anyone subscribes is lost.
channels::BroadcastSender<ModelsReady> models_ready_broadcast() {
  return channels::make_broadcast<ModelsReady>(kModelsReadyCapacity).first;
}

} // namespace

DownloadManager::DownloadManager(std::vector<ModelPack> catalogue,
                                 std::filesystem::path models_root)
    : DownloadManager(std::move(catalogue), std::move(models_root),
                      channels::make_channel<DownloadRequest>(), models_ready_broadcast()) {}

DownloadManager::DownloadManager(
    std::vector<ModelPack> catalogue, std::filesystem::path models_root,
    std::pair<channels::Sender<DownloadRequest>, channels::Receiver<DownloadRequest>> requests,
    channels::BroadcastSender<ModelsReady> models_ready)
    : catalogue_(std::move(catalogue)), models_root_(std::move(models_root)),
      status_(std::make_shared<SharedDownloadStatus>()), requests_(std::move(requests.first)),
      receiver_(std::move(requests.second)), models_ready_(std::move(models_ready)) {
  status_->value = initial_status(catalogue_);
}

std::optional<channels::Receiver<DownloadRequest>> DownloadManager::take_request_receiver() {
  std::lock_guard lock(receiver_mutex_);
  std::optional<channels::Receiver<DownloadRequest>> taken = std::move(receiver_);
  receiver_.reset();
  return taken;
}

std::shared_ptr<DownloadManager> build_download_manager(std::filesystem::path models_root,
                                                        std::vector<ModelPack> catalogue) {
  return std::make_shared<DownloadManager>(std::move(catalogue), std::move(models_root));
}

std::shared_ptr<DownloadManager> build_download_manager(std::filesystem::path models_root) {
  return build_download_manager(std::move(models_root), model_catalogue());
}

void request_download_start(const channels::Sender<DownloadRequest>& requests) {
  (void)requests.send(DownloadRequest{});
}

} // namespace vorma::app

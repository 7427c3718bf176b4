/*
 * Joins the catalogue with a snapshot of the download state to give each completed pack's folder.
 * The recorded status decides, not the disk, and the single snapshot keeps one call consistent
 * while downloads go on.
 */
#include "app/download/installed_model_paths.h"

#include <string>

#include "app/download/download_manager.h"

namespace vorma::app {

namespace {
// The engine's loaders name the preview packs after the preview model.
std::string_view path_key(ModelKind kind) {
  switch (kind) {
  case ModelKind::Preview: return "nemotron";
  case ModelKind::PreviewMultilingual: return "nemotronMultilingual";
  default: return model_kind_key(kind);
  }
}
} // namespace

inference::ModelPaths installed_model_paths(const DownloadManager& downloads) {
  const DownloadState state = downloads.state()->snapshot();
  inference::ModelPaths paths;
  for (const ModelPack& pack : downloads.catalogue()) {
    const auto progress = state.models.find(pack.kind);
    // A kind with no recorded progress is treated like an unfinished one.
    if (progress == state.models.end() || progress->second.status != PackStatus::Complete) continue;
    paths.emplace(std::string(path_key(pack.kind)), downloads.models_root() / pack.id);
  }
  return paths;
}

} // namespace vorma::app

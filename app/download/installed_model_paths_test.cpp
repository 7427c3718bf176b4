/*
 * Sets pack statuses directly in the shared download state and checks which folders are reported
 * and under which keys. No download is run, so the results follow from the marked statuses alone.
 */
#include "app/download/installed_model_paths.h"

#include <gtest/gtest.h>

#include "app/download/download_manager.h"

namespace vorma::app {
namespace {

// Indexing the map creates the kind's entry when it is absent, so a test can mark a kind that has
// no progress yet.
void mark(DownloadManager& downloads, ModelKind kind, PackStatus status) {
  std::lock_guard lock(downloads.state()->mutex);
  downloads.state()->value.models[kind].status = status;
}

TEST(InstalledModelPaths, OnlyCompletePacksByTheirKindsKey) {
  auto downloads = build_download_manager("/models");
  EXPECT_TRUE(installed_model_paths(*downloads).empty());

  mark(*downloads, ModelKind::CtcVocab, PackStatus::Complete);
  mark(*downloads, ModelKind::Vad, PackStatus::Downloading);
  // Downloading and failed are both marked to show that neither counts, leaving one path of three.
  mark(*downloads, ModelKind::Diarizer, PackStatus::Failed);
  const auto paths = installed_model_paths(*downloads);
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths.at("ctcVocab"), "/models/parakeet-tdt-ctc-110m-win-int8");
}

TEST(InstalledModelPaths, PreviewPacksAreKeyedAsTheLoadersReadThem) {
  auto downloads = build_download_manager("/models");
  mark(*downloads, ModelKind::Preview, PackStatus::Complete);
  mark(*downloads, ModelKind::PreviewMultilingual, PackStatus::Complete);
  const auto paths = installed_model_paths(*downloads);
  EXPECT_EQ(paths.at("nemotron"), "/models/nemotron-preview-en-560ms-win-v2");
  EXPECT_EQ(paths.at("nemotronMultilingual"), "/models/nemotron-preview-560ms-win-v2");
  // The general kind key must not appear beside the loaders' name.
  EXPECT_FALSE(paths.contains("preview"));
}

} // namespace
} // namespace vorma::app

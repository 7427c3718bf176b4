#include "app/download/download_manager.h"

#include <gtest/gtest.h>

namespace vorma::app {
namespace {

ModelPack pack(std::string_view id, ModelKind kind, std::uint64_t size) {
  ModelPack p;
  p.id = id;
  p.kind = kind;
  p.size_bytes = size;
  return p;
}

TEST(BuildDownloadManager, StartsEveryKindAtZeroWithItsCatalogueSize) {
  auto manager =
      build_download_manager("/cache/Vorma/Models", {pack("vad", ModelKind::Vad, 1613483),
                                                     pack("asr", ModelKind::Asr, 664770317)});
  EXPECT_EQ(manager->models_root(), std::filesystem::path("/cache/Vorma/Models"));
  ASSERT_EQ(manager->catalogue().size(), 2u);
  EXPECT_EQ(manager->catalogue()[0].id, "vad");
  const DownloadStatus status = manager->status()->snapshot();
  EXPECT_EQ(status.message, "");
  EXPECT_FALSE(status.error.has_value());
  ASSERT_EQ(status.models.size(), 2u);
  EXPECT_EQ(status.models.at(ModelKind::Vad), (PackProgress{0, 0, 1613483, false}));
  EXPECT_EQ(status.models.at(ModelKind::Asr), (PackProgress{0, 0, 664770317, false}));
}

TEST(BuildDownloadManager, ALaterPackOfTheSameKindReplacesTheEarlier) {
  auto manager = build_download_manager(
      "/m", {pack("old", ModelKind::Diarizer, 10), pack("new", ModelKind::Diarizer, 20)});
  const DownloadStatus status = manager->status()->snapshot();
  ASSERT_EQ(status.models.size(), 1u);
  EXPECT_EQ(status.models.at(ModelKind::Diarizer).zip_bytes, 20u);
  EXPECT_EQ(manager->catalogue().size(), 2u);
}

TEST(BuildDownloadManager, TheRunLoopTakesTheRequestsOnceAndReceivesTheStart) {
  auto manager = build_download_manager("/m", {});
  auto inbox = manager->take_request_receiver();
  ASSERT_TRUE(inbox.has_value());
  EXPECT_FALSE(manager->take_request_receiver().has_value());
  request_download_start(manager->requests());
  auto request = inbox->try_recv();
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->type, DownloadRequest::Type::Start);
}

TEST(BuildDownloadManager, AStartAfterTheRunLoopEndedIsDropped) {
  auto manager = build_download_manager("/m", {});
  { auto inbox = manager->take_request_receiver(); }
  request_download_start(manager->requests()); // nothing to see, nothing thrown
  EXPECT_FALSE(manager->requests().send(DownloadRequest{}));
}

TEST(BuildDownloadManager, ModelsReadyBeforeTheFirstSubscriberIsLost) {
  auto manager = build_download_manager("/m", {});
  EXPECT_EQ(manager->models_ready().send({ModelKind::Vad}), 0u);
  auto listener = manager->models_ready().subscribe();
  EXPECT_FALSE(listener.try_recv().has_value());
  manager->models_ready().send({ModelKind::Asr, ModelKind::Preview});
  auto ready = listener.try_recv();
  ASSERT_TRUE(ready.has_value());
  EXPECT_EQ(std::get<ModelsReady>(*ready), (ModelsReady{ModelKind::Asr, ModelKind::Preview}));
}

} // namespace
} // namespace vorma::app

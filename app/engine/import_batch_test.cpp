#include "app/engine/import_batch.h"

#include <gtest/gtest.h>

namespace vorma::app::engine {
namespace {

TEST(ImportBatch, NoBatchUntilOneHasATotal) {
  ImportBatch batch;
  EXPECT_EQ(engine_get_import_batch(batch), std::nullopt);
  // Queued files without a total still count as no batch.
  batch.lock_import_batch()->queue.push_back({1, {.path = "/imports/a.mp3"}});
  EXPECT_EQ(engine_get_import_batch(batch), std::nullopt);
  batch.lock_import_batch()->total = 2;
  auto status = engine_get_import_batch(batch);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->total, 2u);
  ASSERT_EQ(status->queued.size(), 1u);
  EXPECT_EQ(status->queued[0].file_name, "a.mp3");
}

TEST(ImportBatch, StatusJsonKeepsAlphabeticalKeysAndQueueOrder) {
  ImportBatchStatus status;
  status.position = 1;
  status.total = 3;
  status.waiting = BatchWait::Call;
  status.queued = {{7, "b.wav", "Board call"}, {3, "a.m4a", std::nullopt}};
  EXPECT_EQ(import_batch_status_to_json(status).dump(),
            R"({"position":1,"queued":[{"fileName":"b.wav","id":7,"title":"Board call"},)"
            R"({"fileName":"a.m4a","id":3,"title":null}],"total":3,"waiting":"call"})");

  status.waiting.reset();
  status.queued.clear();
  EXPECT_EQ(import_batch_status_to_json(status).dump(),
            R"({"position":1,"queued":[],"total":3,"waiting":null})");
}

} // namespace
} // namespace vorma::app::engine

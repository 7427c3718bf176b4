#include "app/screenshot/screenshots.h"

#include <fstream>

#include <gtest/gtest.h>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/database/testing/library_fixture.h"

namespace vorma::app::screenshot {
namespace {

class ScreenshotRows : public database::testing::LibraryTest {
protected:
  void SetUp() override {
    database::testing::LibraryTest::SetUp();
    exec("INSERT INTO meeting (id, startedAt, state) VALUES ('m', 1, 'ended'), "
         "('other', 1, 'ended')");
    std::filesystem::create_directories(media());
  }

  void shot(std::string_view id, double start, double created, std::string_view ocr = "NULL",
            std::string_view meeting = "m") {
    exec(fmt::format("INSERT INTO screenshot (id, meetingId, startTime, width, height, createdAt, "
                     "ocrText) VALUES ('{}', '{}', {}, 4, 3, {}, {})",
                     id, meeting, start, created, ocr));
  }

  std::filesystem::path media() const { return dir_.path() / "media"; }
};

TEST_F(ScreenshotRows, ListsByStartThenCreationWithoutPath) {
  shot("c", 5, 30);
  shot("a", 5, 10);
  shot("b", 5, 20);
  shot("early", 1, 99);
  shot("elsewhere", 0, 0, "NULL", "other");
  auto shots = fetch_screenshots(pool(), "m");
  ASSERT_TRUE(shots) << shots.error().message;
  std::vector<std::string> ids;
  for (const Screenshot& s : *shots) {
    ids.push_back(s.id);
    EXPECT_FALSE(s.path);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"early", "a", "b", "c"}));
  EXPECT_EQ((*shots)[0], (Screenshot{"early", "m", std::nullopt, 1, 4, 3, 99, std::nullopt}));
}

TEST_F(ScreenshotRows, EmptyTextIsNeitherPendingNorSummaryText) {
  shot("pending", 1, 1);
  shot("blank", 2, 2, "''");
  shot("said", 3, 3, "'Revenue'");

  {
    auto writer = pool().lock_writer();
    ASSERT_TRUE(writer);
    auto all = screenshot_texts(writer->connection(), "m", false);
    ASSERT_TRUE(all) << all.error().message;
    ASSERT_EQ(all->size(), 3u);
    EXPECT_EQ((*all)[0].text, "");
    EXPECT_EQ((*all)[1].text, "");
    EXPECT_EQ((*all)[2].text, "Revenue");
  }

  auto summary = screenshot_texts_for_summary(pool(), "m");
  ASSERT_TRUE(summary) << summary.error().message;
  ASSERT_EQ(summary->size(), 1u);
  EXPECT_EQ((*summary)[0].start_time, 3);
  EXPECT_EQ((*summary)[0].text, "Revenue");

  EXPECT_EQ(count_pending_ocr(pool(), "m"), 1);
  EXPECT_EQ(count_pending_ocr(pool(), "other"), 0);
  EXPECT_EQ(meeting_has_screenshots(pool(), "m"), true);
  EXPECT_EQ(meeting_has_screenshots(pool(), "other"), false);
}

TEST_F(ScreenshotRows, DeleteRemovesFileThenRow) {
  shot("with-file", 1, 1);
  shot("without-file", 2, 2);
  { std::ofstream(screenshot_png_path(media(), "with-file")) << "png"; }

  for (const char* id : {"with-file", "without-file"}) {
    auto deleted = delete_screenshot(pool(), media(), id);
    ASSERT_TRUE(deleted) << deleted.error().message;
    EXPECT_EQ(*deleted, std::optional<std::string>("m")) << id;
  }
  EXPECT_FALSE(std::filesystem::exists(screenshot_png_path(media(), "with-file")));
  EXPECT_EQ(rows("SELECT count(*) FROM screenshot"), "0");

  auto none = delete_screenshot(pool(), media(), "ghost");
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_FALSE(*none);
}

TEST_F(ScreenshotRows, AFileThatCannotBeRemovedKeepsTheRow) {
  shot("stuck", 1, 1);
  // A non-empty directory where the file should be cannot be removed.
  std::filesystem::create_directories(screenshot_png_path(media(), "stuck") / "inner");
  auto deleted = delete_screenshot(pool(), media(), "stuck");
  ASSERT_FALSE(deleted);
  EXPECT_TRUE(deleted.error().message.starts_with(
      "Failed to remove screenshot PNG " + screenshot_png_path(media(), "stuck").string() + ": "))
      << deleted.error().message;
  EXPECT_EQ(rows("SELECT id FROM screenshot"), "stuck");
}

TEST_F(ScreenshotRows, MeetingDeleteCascadesAndIndexFollowsText) {
  shot("s", 1, 1, "'quarterly revenue'");
  EXPECT_EQ(rows("SELECT count(*) FROM screenshot_fts WHERE screenshot_fts MATCH 'quarterly'"),
            "1");
  exec("UPDATE screenshot SET ocrText = 'roadmap' WHERE id = 's'");
  EXPECT_EQ(rows("SELECT count(*) FROM screenshot_fts WHERE screenshot_fts MATCH 'quarterly'"),
            "0");
  exec("DELETE FROM meeting WHERE id = 'm'");
  EXPECT_EQ(rows("SELECT count(*) FROM screenshot"), "0");
}

} // namespace
} // namespace vorma::app::screenshot

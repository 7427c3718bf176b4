#include "app/export/batch.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "app/export/actions/testing/actions_fixture.h"
#include "app/export/filename.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::exports {
namespace {

using testing::folder_action;
using testing::webhook_action;

constexpr std::string_view kOld = "11111111-1111-4111-8111-111111111111";
constexpr std::string_view kMiddle = "22222222-2222-4222-8222-222222222222";
constexpr std::string_view kNew = "33333333-3333-4333-8333-333333333333";

class BatchExport : public testing::ActionsTest {
protected:
  CommandResult run_batch(std::string_view action_id) {
    return call("export_batch", Json{{"actionId", action_id}}, export_batch_command);
  }
};

TEST_F(BatchExport, ConfigurationProblemsEndTheCommandBeforeAnythingIsWritten) {
  settings::PostMeetingAction json_folder = folder_action("json", export_dir().string());
  json_folder.payload = settings::JsonPayload{};
  settings::PostMeetingAction backslash = folder_action("slash", export_dir().string());
  std::get<settings::FolderDestination>(backslash.destination).subfolder_template = "a\\b";
  settings::PostMeetingAction unknown = folder_action("raw", export_dir().string());
  unknown.destination = settings::RawJsonValue{R"({"kind":"email"})"};
  use_actions({webhook_action("hook", "http://127.0.0.1:9/"), json_folder, backslash, unknown});
  add_meeting(kNew, "Planning", 1'700'000'000);

  const struct {
    std::string action_id;
    std::string message; // empty: the subfolder rule's own sentence
  } cases[] = {
      {"missing", "no post-meeting action with id missing"},
      {"raw", "this action isn't supported by this version"},
      {"hook", "only folder actions can be backfilled"},
      {"json", "a JSON payload can't be written to a folder"},
      {"slash", ""},
  };
  for (const auto& c : cases) {
    const CommandResult done = run_batch(c.action_id);
    ASSERT_FALSE(done) << c.action_id;
    if (c.message.empty())
      EXPECT_FALSE(done.error().message.empty());
    else
      EXPECT_EQ(done.error().message, c.message);
  }
  EXPECT_TRUE(shell_.emitted().empty());
  EXPECT_TRUE(std::filesystem::is_empty(export_dir()));
}

TEST_F(BatchExport, ALibraryWithoutEndedMeetingsAnswersZeroWithoutEvents) {
  use_actions({folder_action("f", export_dir().string())});
  add_meeting(kOld, "Live", 1'700'000'000, "recording");
  add_meeting(kMiddle, "Crashed", 1'700'000'100, "crashed");
  add_meeting(kNew, "Imported", 1'700'000'200, "ended", "import");
  const CommandResult done = run_batch("f");
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(done->dump(), R"({"exported":0,"total":0})");
  EXPECT_TRUE(events("export:batch-progress").empty());
  EXPECT_TRUE(std::filesystem::is_empty(export_dir()));
}

TEST_F(BatchExport, AFailedMeetingIsCountedLoggedAndPassedOver) {
  const auto dir = export_dir();
  use_actions({folder_action("f", dir.string(), /*enabled=*/false)});
  add_meeting(kOld, "Kickoff", 1'700'000'000);
  add_meeting(kMiddle, "Review", 1'700'100'000);
  add_meeting(kNew, "Retro", 1'700'200'000);
  add_meeting("44444444-4444-4444-8444-444444444444", "Processing", 1'700'300'000, "processing");
  // A folder where the middle meeting's file would go makes its write fail.
  const std::string blocked =
      suggested_filename(kDefaultFilenameRule, std::string("Review"), 1'700'100'000) + ".md";
  std::filesystem::create_directories(dir / blocked);

  vorma::testing::LogCapture logs;
  const CommandResult done = run_batch("f");
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(done->dump(), R"({"exported":2,"total":3})");
  const auto progress = [](int completed, std::string last) {
    return fmt::format(R"({{"actionId":"f","completed":{},"total":3,"lastMeetingId":{}}})",
                       completed, last);
  };
  EXPECT_EQ(events("export:batch-progress"),
            (std::vector<std::string>{progress(0, "null"), progress(1, fmt::format("\"{}\"", kNew)),
                                      progress(2, fmt::format("\"{}\"", kMiddle)),
                                      progress(3, fmt::format("\"{}\"", kOld))}));
  int errors = 0;
  for (const auto& line : logs.lines())
    if (line.level == log::Level::Error && line.target == "vorma_app::export::batch") {
      ++errors;
      EXPECT_TRUE(line.message.starts_with(
          fmt::format("[batch-export] Failed to export meeting {}: ", kMiddle)))
          << line.message;
    }
  EXPECT_EQ(errors, 1);
  EXPECT_TRUE(std::filesystem::exists(
      dir /
      (suggested_filename(kDefaultFilenameRule, std::string("Retro"), 1'700'200'000) + ".md")));
  EXPECT_TRUE(events("actions:failed").empty());
}

TEST_F(BatchExport, AFolderActionWithoutADirectoryFailsEveryMeeting) {
  use_actions({folder_action("f", std::nullopt)});
  add_meeting(kOld, "Kickoff", 1'700'000'000);
  add_meeting(kNew, "Retro", 1'700'200'000);
  vorma::testing::LogCapture logs;
  const CommandResult done = run_batch("f");
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(done->dump(), R"({"exported":0,"total":2})");
  EXPECT_EQ(events("export:batch-progress").size(), 3u);
  EXPECT_TRUE(logs.contains(
      fmt::format("[batch-export] Failed to export meeting {}: no folder configured", kOld)));
}

} // namespace
} // namespace vorma::app::exports

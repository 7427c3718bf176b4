/*
 * Drives the paste, delete and open-folder commands through the fixture's `call`, and
 * `store_screenshot` directly where a failing insert is needed. Each fixture class wraps one
 * command in a short helper, and the tests then compare the command's answer with its side
 * effects: rows in the library, files under the media folder and events sent to the shell.
 * Refusals are checked for leaving those side effects untouched as well as for their message.
 */
#include "app/screenshot/screenshot_commands.h"

#include <fstream>

#include <gtest/gtest.h>

#include "app/screenshot/image_codec.h"
#include "app/screenshot/screenshot_store.h"
#include "app/screenshot/testing/screenshot_fixture.h"
#include "platform/shell/opener.h"
#include "vorma-core/clock.h"

namespace vorma::app::screenshot {
namespace {

class ScreenshotPaste : public testing::ScreenshotTest {
protected:
  // Takes the payload as Json rather than as bytes, so a test can also send arrays that are no
  // byte sequence, such as one holding 256.
  CommandResult paste(Json bytes, const char* meeting = "m") {
    return call("screenshot_persist_from_bytes", Json{{"meetingId", meeting}, {"bytes", bytes}},
                screenshot_persist_from_bytes_command);
  }

  // A solid image with every channel at 128. The width is widened to size_t before multiplying; 3
  // by 2 pixels give 3 * 2 * 4 = 24 bytes.
  static Json png_bytes(std::uint32_t width, std::uint32_t height) {
    screen::RgbaImage image;
    image.width = width;
    image.height = height;
    image.pixels.assign(std::size_t{width} * height * 4, 128);
    return Json(*encode_rgba_png(image));
  }
};

TEST_F(ScreenshotPaste, Refusals) {
  struct Case {
    const char* name;
    bool live;
    Json bytes;
    std::string error_start;
  };
  // The order counts: once a case has gone live the meeting stays live, so the cases that need no
  // recording come first. The first case has neither bytes nor a live meeting, and its error shows
  // which of the two is checked first.
  const Case cases[] = {
      {"empty, before the live check", false, Json::array(), "screenshot_paste_empty_payload"},
      {"not recorded", false, png_bytes(2, 2), "screenshot_requires_active_meeting"},
      {"not an image", true, Json::array({1, 2, 3}), "screenshot_paste_decode_failed: "},
      {"not bytes", true, Json::array({1, 256}), "invalid value: 256"},
  };
  for (const Case& c : cases) {
    // Only the third case starts the meeting; the fourth finds it already active and must not
    // start it again.
    if (c.live && !session::active_meeting_id(*state_->session)) go_live("m");
    auto pasted = paste(c.bytes);
    ASSERT_FALSE(pasted) << c.name;
    // Compares the start only, since the decoder's own wording follows the prefix.
    EXPECT_TRUE(pasted.error().message.starts_with(c.error_start))
        << c.name << ": " << pasted.error().message;
  }
  EXPECT_EQ(rows("SELECT count(*) FROM screenshot"), "0");
  EXPECT_TRUE(shell_.emitted().empty());
}

TEST_F(ScreenshotPaste, StoresTheImageAtTheMeetingsTime) {
  go_live("m");
  // Read before the paste, so it is a lower bound for the command's clock: with `before` at 1000
  // and startedAt at 1, the start time is at least 999.
  const double before = now_seconds();
  auto pasted = paste(png_bytes(3, 2));
  ASSERT_TRUE(pasted) << pasted.error().message;
  const std::string id = (*pasted)["id"];
  std::vector<std::string> keys;
  for (const auto& [key, value] : pasted->items())
    keys.push_back(key);
  // Pins the order of the keys as well as their names. The order is not alphabetical, so the
  // answer has to keep the order of insertion.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "meetingId", "segmentId", "startTime", "width",
                                            "height", "createdAt", "path"}));
  EXPECT_EQ((*pasted)["meetingId"], "m");
  EXPECT_EQ((*pasted)["width"], 3);
  EXPECT_EQ((*pasted)["height"], 2);
  // startedAt is 1: the start time is the time since then.
  EXPECT_GE((*pasted)["startTime"].get<double>(), before - 1);
  // The row's creation time is read from the clock after the start time was worked out, so
  // startedAt plus the start time cannot lie beyond it.
  EXPECT_GE((*pasted)["createdAt"].get<double>(), 1 + (*pasted)["startTime"].get<double>());
  EXPECT_TRUE(std::filesystem::exists((*pasted)["path"].get<std::string>()));
  EXPECT_EQ(shell_.emitted_text(),
            (std::vector<std::string>{R"(db:invalidated {"domains":["meetingChrome"]})"}));
  // Recognition runs as a separate task after the answer, so the text is not part of `pasted` and
  // is fetched from the library by id.
  EXPECT_EQ(ocr_text_when_done(id), "Quarterly results");
}

TEST_F(ScreenshotPaste, AFailedInsertLeavesNoFile) {
  // No such meeting: the row's foreign key refuses the insert after the file was written.
  NewScreenshot shot{"no-such-meeting", std::nullopt, 1, 2, 2, std::vector<std::uint8_t>(16, 7)};
  // The 16 bytes are 2 * 2 * 4, a complete image, so encoding and writing succeed and the insert
  // is the step that fails.
  auto stored = store_screenshot(pool(), state_->media_dir, shot);
  ASSERT_FALSE(stored);
  EXPECT_TRUE(stored.error().message.starts_with("Failed to insert screenshot "))
      << stored.error().message;
  // The folder itself remains, as it was created before the write; only the PNG is taken back.
  EXPECT_TRUE(std::filesystem::is_empty(state_->media_dir));
}

class ScreenshotDelete : public testing::ScreenshotTest {
protected:
  CommandResult remove(const std::string& id) {
    return call("screenshot_delete", Json{{"screenshotId", id}}, screenshot_delete_command);
  }
};

TEST_F(ScreenshotDelete, RemovesFileAndRowAndTellsThePages) {
  const std::string id = "3f2b8c1e-9a4d-4e6f-b1c2-7d8e9f0a1b2c";
  // The row and file are made by hand. The file holds no real image, which is enough because
  // deleting never decodes it.
  exec("INSERT INTO screenshot (id, meetingId, startTime, width, height, createdAt) VALUES ('" +
       id + "', 'm', 1, 2, 2, 1)");
  std::filesystem::create_directories(state_->media_dir);
  { std::ofstream(state_->media_dir / (id + ".png")) << "png"; }

  auto deleted = remove(id);
  ASSERT_TRUE(deleted) << deleted.error().message;
  EXPECT_TRUE(deleted->is_null());
  EXPECT_FALSE(std::filesystem::exists(state_->media_dir / (id + ".png")));
  EXPECT_EQ(rows("SELECT count(*) FROM screenshot"), "0");
  EXPECT_EQ(shell_.emitted().size(), 1u);

  // A repeated delete finds neither file nor row and still succeeds, so callers may retry.
  auto again = remove(id);
  ASSERT_TRUE(again);
  EXPECT_EQ(shell_.emitted().size(), 1u); // nothing deleted, nothing emitted
}

TEST_F(ScreenshotDelete, AnIdThatIsNotAUuidNamesNoFile) {
  std::filesystem::create_directories(state_->media_dir);
  { std::ofstream(dir_.path() / "outside.png") << "keep"; }
  // The first id would lead out of the media folder, the second would name a bare ".png", and the
  // third is the valid id of the test above in capitals: only the lower-case form is accepted.
  for (const char* id : {"../outside", "", "3F2B8C1E-9A4D-4E6F-B1C2-7D8E9F0A1B2C"}) {
    auto deleted = remove(id);
    ASSERT_FALSE(deleted) << id;
    EXPECT_EQ(deleted.error().message,
              std::string("Refusing to delete screenshot with unsafe id ") + id);
  }
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "outside.png"));
}

class RecordingOpener final : public shell::Opener {
public:
  Status reveal_folder(const std::filesystem::path& folder) override {
    // Recorded before the refusal is looked at, so a refused call shows up in `shown` too.
    shown.push_back(folder);
    if (!refusal.empty()) return fail(refusal);
    return {};
  }
  std::vector<std::filesystem::path> shown;
  std::string refusal;
};

class MediaOpenFolder : public testing::ScreenshotTest {
protected:
  void SetUp() override {
    ScreenshotTest::SetUp();
    // Registered under the interface type rather than as RecordingOpener. The fixture keeps its
    // own shared pointer, so tests can set `refusal` and read `shown` afterwards.
    app_.manage<shell::Opener>(opener_);
    // A row without a PNG on disk: the row alone is enough for the folder to be shown.
    exec("INSERT INTO screenshot (id, meetingId, startTime, width, height, createdAt) VALUES "
         "('3f2b8c1e-9a4d-4e6f-b1c2-7d8e9f0a1b2c', 'm', 1, 2, 2, 1)");
  }
  CommandResult open(const char* meeting) {
    return call("media_open_folder", Json{{"meetingId", meeting}}, media_open_folder_command);
  }
  std::shared_ptr<RecordingOpener> opener_ = std::make_shared<RecordingOpener>();
};

TEST_F(MediaOpenFolder, ShowsTheSharedMediaFolderOnlyForAMeetingWithScreenshots) {
  auto shown = open("m");
  ASSERT_TRUE(shown) << shown.error().message;
  EXPECT_TRUE(shown->is_null());
  EXPECT_EQ(opener_->shown, (std::vector<std::filesystem::path>{state_->media_dir}));

  auto none = open("other");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "No media for meeting other");
  EXPECT_EQ(opener_->shown.size(), 1u) << "nothing to show: the browser is not started";
}

TEST_F(MediaOpenFolder, ABrowserThatCannotStartFailsTheCommand) {
  opener_->refusal = "No application is registered as handling this file";
  auto shown = open("m");
  ASSERT_FALSE(shown);
  EXPECT_EQ(shown.error().message,
            "Failed to open folder: No application is registered as handling this file");
}

} // namespace
} // namespace vorma::app::screenshot

/*
 * Runs `run_screenshot_ocr` directly on the test's own thread, so nothing has to be waited for.
 * The library holds one screenshot with a real PNG, and a fake recogniser supplies the text or the
 * error.
 */
#include "app/screenshot/screenshot_ocr.h"

#include <fstream>

#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"
#include "app/screenshot/image_codec.h"
#include "platform/screen/testing/fake_screen.h"

namespace vorma::app::screenshot {
namespace {

class ScreenshotOcr : public database::testing::LibraryTest {
protected:
  void SetUp() override {
    database::testing::LibraryTest::SetUp();
    // The meeting goes in first, since the screenshot's foreign key refers to it.
    exec("INSERT INTO meeting (id, startedAt, state) VALUES ('m', 1, 'ended');"
         "INSERT INTO screenshot (id, meetingId, startTime, width, height, createdAt) "
         "VALUES ('s', 'm', 1, 2, 2, 1)");
    // This has to be a genuine PNG: the file is decoded before the recogniser is asked, so other
    // bytes would end every case in a decode failure.
    auto png = encode_rgba_png(screen::testing::solid_image(2, 2, {255, 255, 255, 255}));
    std::ofstream(path_, std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()),
               static_cast<std::streamsize>(png->size()));
  }

  std::string path_ = (dir_.path() / "s.png").string();
};

TEST_F(ScreenshotOcr, StoresTrimmedTextOrTheEmptyText) {
  struct Case {
    const char* name;
    std::optional<std::string> text; // nothing: no recogniser
    std::optional<std::string> error;
    bool file_gone;
    std::string stored;
  };
  const Case cases[] = {
      {"trimmed", "\n\n  Revenue by region\nQ3  \n\n", std::nullopt, false,
       "Revenue by region\nQ3"},
      {"no text in the image", "", std::nullopt, false, ""},
      {"no recogniser", std::nullopt, std::nullopt, false, ""},
      {"recogniser fails", "x", "engine crashed", false, ""},
      {"file removed first", "x", std::nullopt, true, ""},
  };
  for (const Case& c : cases) {
    // The cases share one row. Without the reset, the empty text left by one case would hide a
    // missing write in the next.
    exec("UPDATE screenshot SET ocrText = NULL");
    std::unique_ptr<screen::testing::FakeTextRecognizer> recognizer;
    if (c.text) {
      recognizer = std::make_unique<screen::testing::FakeTextRecognizer>(*c.text);
      recognizer->fail_with(c.error);
    }
    const std::string path = c.file_gone ? path_ + ".missing" : path_;
    run_screenshot_ocr(pool(), recognizer.get(), "s", path);
    EXPECT_EQ(rows("SELECT ocrText FROM screenshot"), c.stored) << c.name;
    // NULL means recognition is still pending, so it is ruled out separately from the comparison
    // of texts.
    EXPECT_NE(rows("SELECT ocrText IS NULL FROM screenshot"), "1") << c.name;
  }
}

TEST_F(ScreenshotOcr, ARowDeletedMeanwhileIsNoError) {
  exec("DELETE FROM screenshot");
  screen::testing::FakeTextRecognizer recognizer("text");
  run_screenshot_ocr(pool(), &recognizer, "s", path_);
  EXPECT_EQ(rows("SELECT count(*) FROM screenshot"), "0");
  // The image file still exists, so recognition runs in full and only the update finds nothing to
  // change.
  EXPECT_EQ(recognizer.seen().size(), 1u);
}

} // namespace
} // namespace vorma::app::screenshot

/*
 * Runs the object returned by tesseract_recognizer() on images drawn by render_text_image(), so
 * the expected text is known without a screen or stored pictures. The fixture builds a fresh "eng"
 * recognizer for each of its tests. They cover common looks, images with no text, buffers that do
 * not match their size, and simultaneous calls on one object. Language names that must fail are
 * tested outside the fixture, because no recognizer comes out of them.
 */
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "platform/screen/screen.h"
#include "platform/screen/testing/text_image.h"

namespace vorma::screen {
namespace {

using testing::render_text_image;
using testing::TextStyle;

class Tesseract : public ::testing::Test {
protected:
  void SetUp() override {
    auto made = tesseract_recognizer("eng");
    // A fatal failure here makes gtest skip the test body, so the tests can use recognizer without
    // a null check.
    ASSERT_TRUE(made) << made.error().message;
    recognizer = std::move(*made);
  }
  std::unique_ptr<TextRecognizer> recognizer;
};

TEST_F(Tesseract, ReadsTextInCommonLooks) {
  const struct {
    const char* look;
    std::vector<std::string> lines;
    TextStyle style;
    std::string expected;
  } cases[] = {
      {"large black on white", {"Quarterly planning review"}, {}, "Quarterly planning review"},
      {"two lines", {"Action items", "Send the draft"}, {}, "Action items\nSend the draft"},
      {"screen-sized text",
       {"Meeting notes for Monday"},
       {.font_px = 15},
       "Meeting notes for Monday"},
      {"light text on a dark theme",
       {"Budget approved"},
       {.ink = {235, 235, 235}, .paper = {30, 30, 36}},
       "Budget approved"},
      // A pasted image with a transparent background: its RGB there is black.
      {"transparent background",
       {"Launch date moved"},
       {.ink = {0, 0, 0}, .paper = {0, 0, 0}, .transparent = true},
       "Launch date moved"},
  };
  for (const auto& c : cases) {
    auto text = recognizer->recognise(render_text_image(c.lines, c.style));
    // Must be fatal: dereferencing a failed result below would be invalid. A wrong text only marks
    // its case, and the loop goes on.
    ASSERT_TRUE(text) << c.look << ": " << text.error().message;
    EXPECT_EQ(*text, c.expected) << c.look;
  }
}

// Finding nothing to read counts as success with an empty string; an error is kept for input that
// cannot be processed.
TEST_F(Tesseract, ImagesWithoutTextGiveTheEmptyText) {
  // The third buffer has exactly 2 x 1 x 4 = 8 bytes, so it gets past a size check and tests the
  // tiny image itself.
  const RgbaImage images[] = {
      render_text_image({""}),                  // blank paper
      render_text_image({"x"}, {.font_px = 1}), // nothing legible
      {{0, 0, 0, 255, 0, 0, 0, 255}, 2, 1},     // too small to hold a glyph
      {},                                       // no pixels at all
  };
  for (const auto& image : images) {
    auto text = recognizer->recognise(image);
    ASSERT_TRUE(text) << text.error().message;
    EXPECT_EQ(*text, "") << image.width << "x" << image.height;
  }
}

// In the overflowing case the buffer is empty, so a byte count that wrapped to 0 would seem to
// match it. The image is refused only if the size is checked without wrapping.
TEST_F(Tesseract, RefusesAnImageWhoseBytesDoNotMatchItsSize) {
  RgbaImage short_by_one = render_text_image({"Short"});
  // Four bytes are one RGBA pixel; width and height keep their old values.
  short_by_one.pixels.resize(short_by_one.pixels.size() - 4);
  // 2^31 x 2^31 x 4 bytes wraps to 0 in 64 bits.
  RgbaImage overflowing{{}, 0x80000000u, 0x80000000u};
  RgbaImage no_pixels{{}, 10, 10};
  for (const RgbaImage* image : {&short_by_one, &overflowing, &no_pixels}) {
    auto text = recognizer->recognise(*image);
    ASSERT_FALSE(text) << image->width << "x" << image->height;
    // This part of the message ties the failure to the size check, not to some later step of
    // recognition.
    EXPECT_NE(text.error().message.find("bytes for"), std::string::npos) << text.error().message;
  }
}

TEST_F(Tesseract, CallsFromSeveralThreadsEachGetTheirText) {
  const std::vector<std::string> words{"alpha", "bravo", "charlie", "delta"};
  std::vector<std::future<Result<std::string>>> results;
  for (const auto& word : words) {
    // std::launch::async forces a thread per word; the default policy may defer the work to get()
    // and run the calls one by one. If an assertion ends the test early, the futures' destructors
    // still wait for their threads, so none outlives the recognizer.
    results.push_back(std::async(std::launch::async, [&, word] {
      return recognizer->recognise(render_text_image({word}));
    }));
  }
  // Results are matched by index, not by finishing order, so a text handed to the wrong call shows
  // up as a mismatch.
  for (std::size_t i = 0; i < words.size(); ++i) {
    auto text = results[i].get();
    ASSERT_TRUE(text) << text.error().message;
    EXPECT_EQ(*text, words[i]);
  }
}

// The whole message is compared because it separates two refusals: a well-formed name without
// installed data, and a string not accepted as a name at all.
TEST(TesseractLanguage, UnknownOrUnsafeLanguagesFail) {
  const struct {
    const char* language;
    const char* error;
  } cases[] = {
      {"zzz", "Failed to start text recognition: no tesseract data for 'zzz' is installed"},
      {"../eng", "Failed to start text recognition: '../eng' is not a language name"},
      {"", "Failed to start text recognition: '' is not a language name"},
  };
  for (const auto& c : cases) {
    auto made = tesseract_recognizer(c.language);
    ASSERT_FALSE(made) << c.language;
    EXPECT_EQ(made.error().message, c.error);
  }
}

} // namespace
} // namespace vorma::screen

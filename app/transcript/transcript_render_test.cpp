#include "app/transcript/transcript_render.h"

#include <cmath>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::transcript {
namespace {

namespace tt = transcript_text;

TEST(TranscriptText, Stamps) {
  struct Case {
    double seconds;
    const char* text;
  };
  for (const Case& c : {Case{0, "00:00"}, Case{187, "03:07"}, Case{59.99, "00:59"},
                        Case{3725.9, "62:05"}, Case{7507, "125:07"}, Case{-4, "00:00"},
                        Case{std::nan(""), "00:00"}, Case{INFINITY, "00:00"}})
    EXPECT_EQ(tt::stamp(c.seconds), c.text) << c.seconds;
}

TEST(TranscriptText, HeaderDatesAreUtcWithoutLeadingZeroOnTheDay) {
  EXPECT_EQ(tt::header_date(1741165662.9), "5 Mar 2025, 09:07");
  EXPECT_EQ(tt::header_date(1735689599), "31 Dec 2024, 23:59");
  EXPECT_EQ(tt::header_date(0), "1 Jan 1970, 00:00");
}

TEST(TranscriptText, ImageReferencesEscapeLinkCharacters) {
  EXPECT_EQ(tt::image_reference("a%b#c?d e/ü.png"), "a%25b%23c%3Fd e/ü.png");
}

TEST(TranscriptText, CreatedMillisecondsRoundUp) {
  EXPECT_EQ(tt::created_millisecond(1.0), 1000);
  EXPECT_EQ(tt::created_millisecond(1.0001), 1001);
  EXPECT_EQ(tt::created_millisecond(1.0000004), 1000); // below a microsecond
  EXPECT_EQ(tt::created_millisecond(1700000000.0005), 1700000000001);
}

TEST(TranscriptText, CostsCountWordsOrCharactersAndBytes) {
  struct Case {
    const char* text;
    std::uint64_t words;
    std::uint64_t bytes;
  };
  for (const Case& c :
       {Case{"", 0, 2}, Case{"hello world", 2, 13}, Case{"abcdefghijkl", 2, 14},
        Case{"a\u00a0b\u3000c", 3, 2 + 7}, Case{"  two   words ", 2, 16}, Case{"ééééééé", 1, 16}})
    EXPECT_EQ(tt::text_cost(c.text).words, c.words) << c.text;
  EXPECT_EQ(tt::text_cost("ééééééé").bytes, 16u);
}

TEST(TranscriptText, OptionsFromObjectOrArray) {
  auto object = transcript_options_from_json(
      Json::parse(R"({"format":"plain","includeTimestamps":false,"from":60,"to":120.5,"x":1})"));
  ASSERT_TRUE(object) << object.error().message;
  EXPECT_EQ(object->format, "plain");
  EXPECT_EQ(object->include_timestamps, false);
  EXPECT_EQ(object->from, 60);
  EXPECT_EQ(object->to, 120.5);
  EXPECT_FALSE(object->source);

  auto array =
      transcript_options_from_json(Json::parse(R"(["system", null, true, 5, null, null])"));
  ASSERT_TRUE(array) << array.error().message;
  EXPECT_EQ(array->source, "system");
  EXPECT_EQ(array->include_timestamps, true);
  EXPECT_EQ(array->since, 5);

  auto nulls = transcript_options_from_json(Json::parse("[null,null,null,null,null,null]"));
  ASSERT_TRUE(nulls);
  EXPECT_FALSE(nulls->format || nulls->source || nulls->since);

  for (const char* bad : {"[null,null,null,null,null]", R"({"since":"yesterday"})", "3"}) {
    auto refused = transcript_options_from_json(Json::parse(bad));
    EXPECT_FALSE(refused) << bad;
  }
}

class TranscriptRender : public database::testing::LibraryTest {
protected:
  void SetUp() override {
    database::testing::LibraryTest::SetUp();
    exec("INSERT INTO meeting (id, title, startedAt, state) VALUES ('m', 'Weekly', 1741165662, "
         "'ended');"
         "INSERT INTO meeting (id, startedAt, state) VALUES ('untitled', 0, 'ended');"
         "INSERT INTO speaker (id, label, color) VALUES ('ana', 'Ana', 2);"
         "INSERT INTO speaker (id, label, color) VALUES ('nolabel', NULL, 3)");
  }

  void line(std::string_view id, std::string_view speaker, std::string_view source,
            std::string_view text, double start, double created, std::string_view meeting = "m") {
    exec(fmt::format("INSERT INTO segment (id, meetingId, speakerId, source, text, startTime, "
                     "endTime, createdAt) VALUES ('{}', '{}', {}, '{}', '{}', {}, {}, {})",
                     id, meeting, speaker, source, text, start, start + 1, created));
  }

  void shot(std::string_view id, double start, std::string_view ocr,
            std::string_view meeting = "m") {
    exec(fmt::format("INSERT INTO screenshot (id, meetingId, startTime, width, height, "
                     "createdAt, ocrText) VALUES ('{}', '{}', {}, 10, 10, {}, {})",
                     id, meeting, start, start, ocr));
  }

  // The three lines and screenshots most cases use.
  void standard_meeting() {
    line("a", "'ana'", "microphone", "Hello", 3.2, 100);
    line("b", "NULL", "microphone", "Mic line", 65, 101);
    line("c", "'nolabel'", "system", "Sys line", 3725.9, 102);
    shot("at_b", 65, "'line1\nline2'"); // exactly at b's start: after b
    shot("late", 4000, "'late'");       // after every line: the last line's, by its own time
    shot("blank", 10, "NULL");          // no text: left out unless it has an image
  }

  FormattedTranscript render(const std::optional<TranscriptOptions>& options,
                             std::string_view meeting = "m") {
    auto rendered = format_meeting_transcript(pool(), meeting, options);
    EXPECT_TRUE(rendered) << rendered.error().message;
    if (!rendered || !*rendered) return {};
    return **rendered;
  }

  static TranscriptOptions with(void (*set)(TranscriptOptions&)) {
    TranscriptOptions options;
    set(options);
    return options;
  }
};

TEST_F(TranscriptRender, MarkdownWithTimestampsByDefault) {
  standard_meeting();
  const std::string expected = "# Weekly\n*5 Mar 2025, 09:07*\n\n"
                               "**Ana** [00:03]: Hello\n\n"
                               "**Microphone** [01:05]: Mic line\n\n"
                               "**On screen** [01:05]: line1 line2\n\n"
                               "**Speaker** [62:05]: Sys line\n\n"
                               "**On screen** [66:40]: late\n";
  auto none = render(std::nullopt);
  EXPECT_EQ(none.text, expected);
  EXPECT_EQ(none.latest_created_at, 102);
  EXPECT_FALSE(none.truncated);
  // A record without the two keys reads the same.
  EXPECT_EQ(render(TranscriptOptions{}).text, expected);
}

TEST_F(TranscriptRender, VariantTable) {
  standard_meeting();
  struct Case {
    const char* format;
    bool timestamps;
    const char* text;
  };
  for (const Case& c : {
           Case{"markdown", false,
                "# Weekly\n*5 Mar 2025, 09:07*\n\n**Ana**: Hello\n\n**Microphone**: Mic line\n\n"
                "**On screen**: line1 line2\n\n**Speaker**: Sys line\n\n**On screen**: late\n"},
           Case{"plain", true,
                "Weekly\n5 Mar 2025, 09:07\n\n**Ana [00:03]:** Hello\n"
                "**Microphone [01:05]:** Mic line\n**On screen [01:05]:** line1 line2\n"
                "**Speaker [62:05]:** Sys line\n**On screen [66:40]:** late"},
           Case{"Markdown", false,
                "Weekly\n5 Mar 2025, 09:07\n\n**Ana:** Hello\n**Microphone:** Mic line\n"
                "**On screen:** line1 line2\n**Speaker:** Sys line\n**On screen:** late"},
       }) {
    TranscriptOptions options;
    options.format = c.format;
    options.include_timestamps = c.timestamps;
    EXPECT_EQ(render(options).text, c.text) << c.format << " " << c.timestamps;
  }
}

TEST_F(TranscriptRender, MissingMeetingIsNothingAndEmptyMeetingIsEmptyText) {
  auto missing = format_meeting_transcript(pool(), "nobody", std::nullopt);
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
  shot("blank", 1, "NULL", "untitled"); // no text: nothing to show
  auto empty = render(std::nullopt, "untitled");
  EXPECT_EQ(empty.text, "");
  EXPECT_FALSE(empty.latest_created_at);
  EXPECT_FALSE(empty.truncated);
}

TEST_F(TranscriptRender, ScreenTextAloneGetsTheHeaderAndDefaultTitle) {
  shot("two", 20, "'second'", "untitled");
  shot("one", 5, "'first'", "untitled");
  EXPECT_EQ(render(std::nullopt, "untitled").text,
            "# New recording\n*1 Jan 1970, 00:00*\n\n**On screen** [00:05]: first\n\n"
            "**On screen** [00:20]: second\n");
}

TEST_F(TranscriptRender, SinceLeavesOutHeaderScreenTextAndOlderLines) {
  standard_meeting();
  EXPECT_EQ(render(with([](auto& o) { o.since = 101; })).text, "**Speaker** [62:05]: Sys line\n");
  auto later = render(with([](auto& o) { o.since = 500; }));
  EXPECT_EQ(later.text, "");
  EXPECT_FALSE(later.latest_created_at);
}

TEST_F(TranscriptRender, SourceFilterRendersOnlyThatSourceAndNoScreenText) {
  standard_meeting();
  line("d", "NULL", "system", "Other", 70, 103);
  EXPECT_EQ(render(with([](auto& o) {
              o.source = "system";
              o.format = "plain";
            })).text,
            "Weekly\n5 Mar 2025, 09:07\n\n**Speaker [01:10]:** Other\n**Speaker [62:05]:** Sys "
            "line");
}

TEST_F(TranscriptRender, RangeKeepsScreenTextOfLinesOutsideIt) {
  standard_meeting();
  shot("before_b", 50, "'slide'"); // belongs to b, which the range leaves out
  auto rendered = render(with([](auto& o) {
    o.from = 0;
    o.to = 60;
    o.format = "plain";
  }));
  EXPECT_EQ(rendered.text, "Weekly\n5 Mar 2025, 09:07\n\n**Ana [00:03]:** Hello\n"
                           "**On screen [00:50]:** slide");
  // Start bounds: at `from` included, at `to` excluded.
  auto edges = render(with([](auto& o) {
    o.from = 3.2;
    o.to = 65;
    o.format = "plain";
    o.include_timestamps = false;
  }));
  EXPECT_EQ(edges.text, "Weekly\n5 Mar 2025, 09:07\n\n**Ana:** Hello\n**On screen:** slide");
}

TEST_F(TranscriptRender, ImageLinesComeBeforeTheScreenTextAndIncludeBlankShots) {
  standard_meeting();
  TranscriptOptions options;
  options.format = "plain";
  options.from = 0;
  options.to = 66;
  options.screenshot_images =
      std::map<std::string, std::string>{{"blank", "shots/a#1?.png"}, {"at_b", "b%.png"}};
  EXPECT_EQ(render(options).text, "Weekly\n5 Mar 2025, 09:07\n\n**Ana [00:03]:** Hello\n"
                                  "![On screen at 00:10](<shots/a%231%3F.png>)\n"
                                  "**Microphone [01:05]:** Mic line\n"
                                  "![On screen at 01:05](<b%25.png>)\n"
                                  "**On screen [01:05]:** line1 line2");
  auto plain = plain_transcript_text(pool(), "untitled", false, std::nullopt);
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, "");
}

TEST_F(TranscriptRender, EscapingForMarkdownCoversNamesLinesAndScreenTextOnly) {
  exec("INSERT INTO speaker (id, label, color) VALUES ('odd', '*Ann*', 4)");
  line("a", "'odd'", "microphone", "a <b> & [c](d)", 3.2, 100);
  shot("s", 3.5, "'_slide_'");
  TranscriptOptions options;
  options.format = "plain";
  options.screenshot_images = std::map<std::string, std::string>{{"s", "x_0.png"}};
  EXPECT_EQ(render(options).text, "Weekly\n5 Mar 2025, 09:07\n\n***Ann* [00:03]:** a <b> & [c](d)\n"
                                  "![On screen at 00:03](<x_0.png>)\n"
                                  "**On screen [00:03]:** _slide_");
  options.escape_markdown = true;
  EXPECT_EQ(render(options).text,
            "Weekly\n5 Mar 2025, 09:07\n\n**\\*Ann\\* [00:03]:** a \\<b\\> \\& \\[c\\](d)\n"
            "![On screen at 00:03](<x_0.png>)\n"
            "**On screen [00:03]:** \\_slide\\_");
}

// A CR ends a line for a Markdown reader as a line feed does: escaped lines
// start lines there too, and screen text stays on one line.
TEST_F(TranscriptRender, EscapedTextReadsEveryLineBreakAsALineFeed) {
  line("a", "NULL", "microphone", "We agreed\r===\r\n    - then\r1. one", 3.2, 100);
  shot("s", 3.5, "'one' || char(13) || 'two' || char(13, 10) || 'three'");
  TranscriptOptions options;
  options.format = "plain";
  options.escape_markdown = true;
  EXPECT_EQ(render(options).text, "Weekly\n5 Mar 2025, 09:07\n\n**Microphone [00:03]:** "
                                  "We agreed\n\\===\n\\- then\n1\\. one\n"
                                  "**On screen [00:03]:** one two three");
}

TEST_F(TranscriptRender, PageBudgetKeepsWholeMillisecondGroups) {
  // a and b share a creation millisecond; c comes later.
  line("a", "'ana'", "microphone", "one two three", 1, 100.0001);
  line("b", "'ana'", "microphone", "four five six", 2, 100.0002);
  line("c", "'ana'", "microphone", "seven", 3, 101);
  TranscriptOptions options;
  options.since = 0;
  options.page_budget = PageBudget{5, 100000};
  auto page = render(options);
  EXPECT_EQ(page.text, "**Ana** [00:01]: one two three\n\n**Ana** [00:02]: four five six\n");
  EXPECT_TRUE(page.truncated);
  EXPECT_EQ(page.latest_created_at, 100.0002);

  // The next page starts after the last rendered line.
  options.since = *page.latest_created_at;
  auto next = render(options);
  EXPECT_EQ(next.text, "**Ana** [00:03]: seven\n");
  EXPECT_FALSE(next.truncated);

  // One oversized group alone is still rendered, not truncated.
  options.since = 100.5;
  options.page_budget = PageBudget{1, 1};
  auto single = render(options);
  EXPECT_EQ(single.text, "**Ana** [00:03]: seven\n");
  EXPECT_FALSE(single.truncated);
}

TEST_F(TranscriptRender, PageBudgetCountsBytesToo) {
  line("a", "'ana'", "microphone", "x", 1, 100);
  line("b", "'ana'", "microphone", "y", 2, 200);
  TranscriptOptions options;
  options.since = 0;
  // "**Ana** [00:01]: x" is 18 bytes, 20 with its cost; the empty line is not counted.
  options.page_budget = PageBudget{1000, 39};
  auto page = render(options);
  EXPECT_EQ(page.text, "**Ana** [00:01]: x\n");
  EXPECT_TRUE(page.truncated);
  options.page_budget = PageBudget{1000, 40};
  EXPECT_FALSE(render(options).truncated);
}

TEST_F(TranscriptRender, FreeStandingScreenTextIsCutWithANote) {
  shot("one", 1, "'one'");
  shot("two", 2, "'two'");
  shot("three", 3, "'three'");
  TranscriptOptions options;
  options.page_budget = PageBudget{8, 100000}; // the header alone costs 6 words
  EXPECT_EQ(render(options).text, "# Weekly\n*5 Mar 2025, 09:07*\n\n**On screen** [00:01]: one\n\n"
                                  "[The rest of the screen text is not shown.]");
  options.page_budget = PageBudget{14, 100000};
  EXPECT_EQ(render(options).text, "# Weekly\n*5 Mar 2025, 09:07*\n\n**On screen** [00:01]: one\n\n"
                                  "**On screen** [00:02]: two\n\n"
                                  "[The rest of the screen text is not shown.]");
}

TEST_F(TranscriptRender, ScreenTextOfLinesLeftOutBySinceIsDropped) {
  standard_meeting();
  TranscriptOptions options;
  options.since = 101.5;
  options.page_budget = PageBudget{1000, 100000};
  // "late" belongs to c (rendered); "at_b" belongs to b (left out): dropped.
  EXPECT_EQ(render(options).text, "**Speaker** [62:05]: Sys line\n\n**On screen** [66:40]: late\n");
}

TEST_F(TranscriptRender, MalformedRowsAreSkippedWithAWarning) {
  line("a", "'ana'", "microphone", "fine", 1, 100);
  line("b", "'ana'", "microphone", "broken", 2, 100);
  exec("UPDATE segment SET important = 4294967296 WHERE id = 'b'");
  vorma::testing::LogCapture logs;
  EXPECT_EQ(render(with([](auto& o) { o.since = 0; })).text, "**Ana** [00:01]: fine\n");
  bool warned = false;
  for (const auto& entry : logs.lines())
    warned |= entry.target == "vorma_app::database::transcript" &&
              entry.message.starts_with("Skipping malformed transcript row: ");
  EXPECT_TRUE(warned);
}

TEST_F(TranscriptRender, FailuresCarryTheirTexts) {
  exec("DROP TABLE screenshot");
  line("a", "'ana'", "microphone", "fine", 1, 100);
  auto failed = format_meeting_transcript(pool(), "m", std::nullopt);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().message.starts_with("Failed to prepare screenshot query: "))
      << failed.error().message;
  // Without screen text the lines still render.
  auto sourced =
      format_meeting_transcript(pool(), "m", with([](auto& o) { o.source = "microphone"; }));
  ASSERT_TRUE(sourced) << sourced.error().message;
}

} // namespace
} // namespace vorma::app::transcript

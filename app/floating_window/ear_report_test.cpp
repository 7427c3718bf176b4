/*
 * Feeds literal JSON to the decoder and compares either the decoded report or the exact error
 * text. One table holds successes and failures, so a new kind or message needs just another row.
 */
#include "app/floating_window/ear_report.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vorma::app::floating_window {
namespace {

using agent_window::EarSide;

// `report` decides what is checked: with a value the decoding must succeed and `error` is not
// looked at; with nullopt it must fail with exactly `error`.
struct Case {
  const char* json;
  std::optional<EarReport> report;
  std::string error;
};

TEST(EarReport, ReadsEachKindAndNamesWhatIsWrong) {
  // The rows with 120 and "extra" show that an integer width is fine and unknown members are
  // skipped. The messages name the offending value as well as its type, as in "integer `-1`".
  const Case cases[] = {
      {R"({"kind":"wants","seq":3,"width":120.5})", EarWants{3, 120.5}, ""},
      {R"({"kind":"wants","seq":3,"width":120,"extra":true})", EarWants{3, 120}, ""},
      {R"({"kind":"settled","seq":9})", EarSettled{9}, ""},
      {R"({"kind":"anchoring","anchor":"left"})", EarAnchoring{EarSide::Left}, ""},
      {R"({"kind":"anchoring","anchor":"right"})", EarAnchoring{EarSide::Right}, ""},
      {R"({"kind":"grow","seq":1})", std::nullopt,
       "unknown variant `grow`, expected one of `wants`, `settled`, `anchoring`"},
      {R"({"seq":1})", std::nullopt, "missing field `kind`"},
      {R"({"kind":"wants","width":10})", std::nullopt, "missing field `seq`"},
      {R"({"kind":"wants","seq":1})", std::nullopt, "missing field `width`"},
      {R"({"kind":"wants","seq":-1,"width":10})", std::nullopt,
       "invalid type: integer `-1`, expected u64"},
      {R"({"kind":"settled","seq":1.5})", std::nullopt,
       "invalid type: floating point `1.5`, expected u64"},
      {R"({"kind":"wants","seq":1,"width":"wide"})", std::nullopt,
       "invalid type: string \"wide\", expected f64"},
      {R"({"kind":"anchoring","anchor":"up"})", std::nullopt,
       "unknown variant `up`, expected `left` or `right`"},
      {R"({"kind":"anchoring"})", std::nullopt, "missing field `anchor`"},
      {R"("wants")", std::nullopt,
       "invalid type: string \"wants\", expected internally tagged enum EarReport"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto report = decode_ear_report(Json::parse(c.json));
    if (c.report) {
      // An ASSERT, because the next line dereferences the result.
      ASSERT_TRUE(report) << report.error().message;
      // Variant equality compares the alternative first, so a settled report never equals a wants
      // report with the same `seq`.
      EXPECT_EQ(*report, *c.report);
    } else {
      ASSERT_FALSE(report);
      EXPECT_EQ(report.error().message, c.error);
    }
  }
}

} // namespace
} // namespace vorma::app::floating_window

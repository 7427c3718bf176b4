/*
 * Pins down how reported token counts and speeds are parsed, written out as details text and
 * turned into an estimate in seconds. Parsing is checked through tables of accepted and refused
 * JSON, the details text as an exact string. The estimate is checked at its smallest accepted
 * sample and then with one field spoiled at a time.
 */
#include "app/activity/stream_timings.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace vorma::app::activity {
namespace {

TEST(ParseStreamTimings, ReadsTheObjectAndTheArrayForm) {
  const StreamTimings full{.prompt_n = 2400,
                           .prompt_per_second = 120.5,
                           .predicted_n = 300,
                           .predicted_per_second = 9.25,
                           .cache_n = 16};
  struct Case {
    const char* json;
    StreamTimings expected;
  };
  // The array form goes by position: prompt count, prompt speed, generated count, generation
  // speed, cached count. A null or absent field becomes an empty optional, and the unknown key
  // "extra" is ignored.
  const Case cases[] = {
      {R"({"prompt_n":2400,"prompt_per_second":120.5,"predicted_n":300,)"
       R"("predicted_per_second":9.25,"cache_n":16,"extra":true})",
       full},
      {"[2400,120.5,300,9.25,16]", full},
      {R"({"prompt_n":null,"predicted_per_second":3})", {.predicted_per_second = 3.0}},
      {"{}", {}},
      {"[null,null,null,null,null]", {}},
  };
  for (const Case& c : cases) {
    auto parsed = parse_stream_timings(Json::parse(c.json));
    // Stops on a failed parse, because the next check dereferences the result.
    ASSERT_TRUE(parsed) << c.json << ": " << parsed.error().message;
    EXPECT_EQ(*parsed, c.expected) << c.json;
  }
}

TEST(ParseStreamTimings, RefusesWhatIsNotTimings) {
  // Null is accepted for a field but not as the whole value, and arrays of three or six elements
  // are refused where five are read.
  for (const char* json : {R"({"prompt_n":"many"})", R"({"prompt_n":-1})", R"({"cache_n":1.5})",
                           R"({"prompt_per_second":"fast"})", "[1,2,3]", "[1,2,3,4,5,6]", "12",
                           "null", R"("timings")"})
    EXPECT_FALSE(parse_stream_timings(Json::parse(json))) << json;
}

TEST(TimingsDetailsText, SortedKeysCompactAndNullForMissingOrNonFinite) {
  EXPECT_EQ(timings_details_text({.prompt_n = 2000,
                                  .prompt_per_second = 150.0,
                                  .predicted_n = 64,
                                  .predicted_per_second = 12.5,
                                  .cache_n = 0}),
            R"({"timings":{"cache_n":0,"predicted_n":64,"predicted_per_second":12.5,)"
            R"("prompt_n":2000,"prompt_per_second":150.0}})");
  // JSON has no infinity or NaN, so both come out as null, like the fields left unset.
  EXPECT_EQ(timings_details_text({.prompt_per_second = std::numeric_limits<double>::infinity(),
                                  .predicted_per_second = std::nan("")}),
            R"({"timings":{"cache_n":null,"predicted_n":null,"predicted_per_second":null,)"
            R"("prompt_n":null,"prompt_per_second":null}})");
}

TEST(ReferenceHourSeconds, NeedsABigEnoughSampleAndPositiveSpeeds) {
  const StreamTimings enough{
      .prompt_n = 2000, .prompt_per_second = 90.0, .predicted_n = 64, .predicted_per_second = 8.0};
  ASSERT_TRUE(reference_hour_seconds(enough));
  // 18000 / 90 gives 200 seconds for the prompt and 800 / 8 gives 100 for the generation, 300 in
  // all.
  EXPECT_DOUBLE_EQ(*reference_hour_seconds(enough), 18000.0 / 90.0 + 800.0 / 8.0);

  struct Case {
    const char* what;
    void (*change)(StreamTimings&);
  };
  // The sample above sits exactly on the limits, so 1999 and 63 are the first counts below them.
  const Case too_little[] = {
      {"1999 prompt tokens", [](StreamTimings& t) { t.prompt_n = 1999; }},
      {"63 generated tokens", [](StreamTimings& t) { t.predicted_n = 63; }},
      {"no prompt count", [](StreamTimings& t) { t.prompt_n.reset(); }},
      {"no generated count", [](StreamTimings& t) { t.predicted_n.reset(); }},
      {"zero prompt speed", [](StreamTimings& t) { t.prompt_per_second = 0.0; }},
      {"no generation speed", [](StreamTimings& t) { t.predicted_per_second.reset(); }},
      {"NaN generation speed", [](StreamTimings& t) { t.predicted_per_second = std::nan(""); }},
  };
  for (const Case& c : too_little) {
    // A fresh copy keeps one case's spoiled field out of the next.
    StreamTimings t = enough;
    c.change(t);
    EXPECT_EQ(reference_hour_seconds(t), std::nullopt) << c.what;
  }
}

} // namespace
} // namespace vorma::app::activity

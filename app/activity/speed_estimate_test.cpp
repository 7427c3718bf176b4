/*
 * Checks which activity rows feed the local speed estimate and how the result is picked from them.
 * Rows are written with chosen speeds so that each has a known estimate in seconds, and
 * local_llm_speed_rows is then asked for its answer. Start times set the order in which it sees
 * them.
 */
#include "app/activity/speed_estimate.h"

#include <gtest/gtest.h>

#include "app/activity/stream_timings.h"
#include "app/activity/testing/activity_fixture.h"

namespace vorma::app::activity {
namespace {

class LocalSpeed : public testing::ActivityTest {
protected:
  // A successful built-in summary whose figures estimate 18000/prefill + 800/decode seconds.
  std::int64_t add_summary(double at, double prefill, double decode, std::string outcome = "ok",
                           std::string reason = "summary-auto", std::string provider = "Built-in") {
    // 4000 prompt and 500 generated tokens are above the minimum sample of 2000 and 64, so the
    // speeds alone decide the estimate.
    return add_row({.started_at = at,
                    .reason = reason,
                    .outcome = outcome,
                    .details = timings_details_text({.prompt_n = 4000,
                                                     .prompt_per_second = prefill,
                                                     .predicted_n = 500,
                                                     .predicted_per_second = decode}),
                    .provider = provider});
  }
};

TEST_F(LocalSpeed, NothingWithoutQualifyingRows) {
  EXPECT_EQ(local_llm_speed_rows(pool()), std::nullopt);
  // Each of these four rows misses one condition: the outcome, the reason, the provider and, in
  // the last, the details.
  add_summary(1, 60, 8, "error");
  add_summary(2, 60, 8, "ok", "metadata");
  add_summary(3, 60, 8, "ok", "summary-manual", "OpenAI");
  add_row({.started_at = 4, .reason = "summary-queued", .provider = "Built-in"});
  EXPECT_EQ(local_llm_speed_rows(pool()), std::nullopt);
}

TEST_F(LocalSpeed, FastestOfTheFiveNewestEstimates) {
  // 18000/180 + 800/8 = 200 s would be the minimum if it were counted, so a result of 300 shows
  // that reading stopped after five estimates.
  add_summary(10, 180, 8); // 200 s, the sixth estimate: never considered
  add_summary(11, 72, 4);  // 450 s
  add_summary(12, 72, 8);  // 350 s
  add_summary(13, 45, 8);  // 500 s
  add_summary(14, 90, 8);  // 300 s
  // Rows without an estimate are passed over, not counted.
  add_row(
      {.started_at = 15, .reason = "summary-manual", .details = "{broken", .provider = "Built-in"});
  // This is valid JSON, but its timings are a string, which parse_stream_timings refuses.
  add_row({.started_at = 15.5,
           .reason = "summary-manual",
           .details = R"({"timings":"fast"})",
           .provider = "Built-in"});
  // These speeds would give 18.8 s and win easily; the row drops out because its prompt is one
  // token too short.
  add_row({.started_at = 15.7,
           .reason = "summary-manual",
           .details = timings_details_text({.prompt_n = 1999,
                                            .prompt_per_second = 1000,
                                            .predicted_n = 500,
                                            .predicted_per_second = 1000}),
           .provider = "Built-in"});
  add_summary(16, 60, 8); // 400 s, the newest
  auto seconds = local_llm_speed_rows(pool());
  ASSERT_TRUE(seconds);
  // The five estimates, newest first, are 400, 300, 500, 350 and 450.
  EXPECT_DOUBLE_EQ(*seconds, 300.0);
}

TEST_F(LocalSpeed, ADatabaseFailureGivesNothing) {
  // A failed read looks to the caller just like having no estimate.
  exec("DROP TABLE activity");
  EXPECT_EQ(local_llm_speed_rows(pool()), std::nullopt);
}

} // namespace
} // namespace vorma::app::activity

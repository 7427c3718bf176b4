/*
 * Runs the capabilities command against a library database and a hand-set survey, and checks the
 * JSON it answers. The fixture's figures are chosen so that only the measured speed changes the
 * verdict: without one the note says the speed is unknown, with one it states the duration. The
 * last test needs no database and calls capabilities_report directly.
 */
#include "app/device_capabilities/capabilities_command.h"

#include <gtest/gtest.h>

#include "app/activity/stream_timings.h"
#include "app/activity/testing/activity_fixture.h"
#include "app/frame/state.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::device {
namespace {

class DeviceCapabilitiesGet : public activity::testing::ActivityTest {
protected:
  void SetUp() override {
    ActivityTest::SetUp();
    // 32 GiB clears both memory limits, but 6 physical cores without VNNI fall short of a capable
    // processor. With no measured summary the verdict therefore ends in the unknown-speed note.
    state_->capabilities = {.total_ram_gb = 32,
                            .cpu_cores = 16,
                            .physical_cores = 6,
                            .avx2 = true,
                            .vnni = false,
                            .recommend_fast_asr = true};
  }

  // A built-in summary whose figures estimate 18000/60 + 800/8 = 400 seconds an hour.
  void add_measured_summary() {
    add_row({.started_at = 10,
             .reason = "summary-auto",
             .details = activity::timings_details_text({.prompt_n = 4000,
                                                        .prompt_per_second = 60,
                                                        .predicted_n = 500,
                                                        .predicted_per_second = 8}),
             .provider = "Built-in"});
  }

  // A failed command is recorded as a test failure and gives an empty JSON value, so the error
  // result is never dereferenced.
  OrderedJson get() {
    auto answer = call("device_capabilities_get", Json::object(), device_capabilities_get_command);
    EXPECT_TRUE(answer) << answer.error().message;
    return answer ? *answer : OrderedJson();
  }
};

TEST_F(DeviceCapabilitiesGet, AnswersTheStoredSurveyAndTheVerdict) {
  EXPECT_EQ(get().dump(),
            R"({"system":{"totalRamGb":32.0,"cpuCores":16,"physicalCores":6,"avx2":true,)"
            R"("vnni":false},"localLlm":{"available":true,"reason":null,"note":"Summaries may )"
            R"(take a while on this computer, and dictation clean-up may keep the raw text. )"
            R"(vorma will check once you have run one."},"localLlmSpeed":null,)"
            R"("recommendFastAsr":true})");
}

TEST_F(DeviceCapabilitiesGet, AMeasuredSpeedReplacesTheUnknownSpeedNote) {
  add_measured_summary();
  const auto answer = get();
  // The estimated 400 seconds exceed the slow limit of 150, and 400 / 60 = 6.67 rounds to 7
  // minutes.
  EXPECT_EQ(answer["localLlm"]["note"],
            "Summaries on this computer take about 7 minutes for an hour of meeting, and "
            "dictation clean-up may keep the raw text.");
  // The slow verdict leaves speed unset because its note already carries the duration.
  EXPECT_EQ(answer["localLlmSpeed"], nullptr);
}

TEST_F(DeviceCapabilitiesGet, AFailedSpeedReadOnlyDropsTheSpeed) {
  add_measured_summary();
  // The summary row still exists under the new table name, so the missing speed comes from the
  // failed query and not from a lack of data.
  exec("ALTER TABLE activity RENAME TO activity_gone"); // the speed's query fails
  vorma::testing::LogCapture logs;
  const auto answer = get();
  EXPECT_TRUE(logs.contains("Failed to prepare the local LLM speed query: "));
  EXPECT_EQ(answer["localLlm"]["available"], true);
  // The opening words are enough to tell this note from the measured one, which starts "Summaries
  // on this computer".
  EXPECT_EQ(answer["localLlm"]["note"].get<std::string>().substr(0, 32),
            "Summaries may take a while on th");
}

TEST(DeviceCapabilitiesReport, TooLittleMemoryGivesTheReason) {
  // 4 GiB is below the 6.8 minimum, so the verdict returns with only a reason and the note stays
  // null.
  const DeviceCapabilities device{.total_ram_gb = 4, .cpu_cores = 2};
  const auto report = capabilities_report(device, capability_verdicts(verdict_input(device)));
  EXPECT_EQ(report["localLlm"].dump(),
            R"({"available":false,"reason":"This computer has 4GB of memory, and vorma needs )"
            R"(about 7GB to run the local model. You can use a cloud provider instead.",)"
            R"("note":null})");
}

} // namespace
} // namespace vorma::app::device

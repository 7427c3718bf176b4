/*
 * Pins the rules that turn a computer's memory, processor and measured summary time into what the
 * user is told about the local model, and into a choice of speech model. The tables pair invented
 * figures with whole expected sentences, so a change of wording fails here just as a moved
 * threshold does. The last test runs the real probe on the host, so it checks how the fields and
 * the log line agree with each other rather than fixed values.
 */
#include "app/device_capabilities/device_capabilities.h"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "vorma-core/testing/log_capture.h"

namespace vorma::app::device {
namespace {

// Compared word for word with the note. The cases place it at 6.8 GB and 8 GB; 12 GB with a quick
// measurement has no note.
constexpr const char* kLimitedMemory =
    "This computer has limited memory, so summaries may be slow while a recording is running, "
    "and dictation clean-up may keep the raw text.";
// Expected when nothing has been measured and the processor falls short in one respect: 6 cores
// with VNNI, or 8 cores without it.
constexpr const char* kUnknownSpeed =
    "Summaries may take a while on this computer, and dictation clean-up may keep the raw "
    "text. vorma will check once you have run one.";

// The shown figure is cut down, not rounded: 6.79 GB must read "6GB", since "7GB" would contradict
// the "needs about 7GB" in the same sentence.
std::string too_little(const char* shown) {
  return fmt::format("This computer has {}GB of memory, and vorma needs about 7GB to run the "
                     "local model. You can use a cloud provider instead.",
                     shown);
}

// The rows fix the order of the rules: memory first, then a measured time, then the processor. At
// 32 GB a measured 200 s brings a slow note even with 16 cores and VNNI, while exactly 150 s
// brings none, so the limit itself still counts as fast enough.
TEST(CapabilityVerdicts, FirstMatchingRuleWins) {
  struct Case {
    const char* what;
    VerdictInput input;
    bool available;
    // Set in just those rows where the model is unavailable.
    std::optional<std::string> reason;
    std::optional<std::string> note;
    // Empty without a measurement, when the model is refused, and when the note already gives the
    // time, as for 32 GB at 200 s.
    std::optional<std::string> speed;
  };
  const Case cases[] = {
      {"unreadable memory", {.total_ram_gb = 0}, false, too_little("0"), {}, {}},
      {"6 GB", {.total_ram_gb = 6.0}, false, too_little("6"), {}, {}},
      // A measured speed does not rescue too little memory.
      {"6.79 GB, measured, strong processor",
       {.measured_secs = 90, .total_ram_gb = 6.79, .physical_cores = 16, .vnni = true},
       false,
       too_little("6"),
       {},
       {}},
      {"exactly 6.8 GB", {.total_ram_gb = 6.8}, true, {}, kLimitedMemory, {}},
      {"8 GB, no measure", {.total_ram_gb = 8}, true, {}, kLimitedMemory, {}},
      // Limited memory keeps its note even when slow, and shows the speed line.
      {"8 GB, measured 200 s",
       {.measured_secs = 200, .total_ram_gb = 8},
       true,
       {},
       kLimitedMemory,
       "Recent summaries: about 3 minutes for an hour of meeting."},
      {"32 GB, 8 cores, VNNI",
       {.total_ram_gb = 32, .physical_cores = 8, .vnni = true},
       true,
       {},
       {},
       {}},
      {"32 GB, 8 cores, no VNNI",
       {.total_ram_gb = 32, .physical_cores = 8},
       true,
       {},
       kUnknownSpeed,
       {}},
      {"32 GB, 6 cores, VNNI",
       {.total_ram_gb = 32, .physical_cores = 6, .vnni = true},
       true,
       {},
       kUnknownSpeed,
       {}},
      {"32 GB, measured 90 s",
       {.measured_secs = 90, .total_ram_gb = 32},
       true,
       {},
       {},
       "Recent summaries: about 2 minutes for an hour of meeting."},
      {"32 GB, measured exactly 150 s",
       {.measured_secs = 150, .total_ram_gb = 32},
       true,
       {},
       {},
       "Recent summaries: about 3 minutes for an hour of meeting."},
      {"32 GB, measured 200 s, strong processor",
       {.measured_secs = 200, .total_ram_gb = 32, .physical_cores = 16, .vnni = true},
       true,
       {},
       "Summaries on this computer take about 3 minutes for an hour of meeting, and dictation "
       "clean-up may keep the raw text.",
       {}},
      {"12 GB, measured 30 s",
       {.measured_secs = 30, .total_ram_gb = 12},
       true,
       {},
       {},
       "Recent summaries: under a minute for an hour of meeting."},
  };
  for (const Case& c : cases) {
    const auto verdict = capability_verdicts(c.input);
    // These checks do not stop the loop, and the streamed case name tells which row failed, so one
    // run shows every broken row.
    EXPECT_EQ(verdict.available, c.available) << c.what;
    EXPECT_EQ(verdict.reason, c.reason) << c.what;
    EXPECT_EQ(verdict.note, c.note) << c.what;
    EXPECT_EQ(verdict.speed, c.speed) << c.what;
  }
}

// From 60 s on, minutes round to the nearest: 89 / 60 is 1.48 and gives one, 90 / 60 is 1.5 and
// gives 2. Below 60 s there is no rounding, so 59.9 stays "under a minute". The 1e12 row gives
// about 1.67e10 minutes, more than a 32-bit integer can hold.
TEST(FormatSummaryDuration, RoundsToWholeMinutes) {
  struct Case {
    double seconds;
    const char* text;
  };
  for (const Case& c :
       {Case{0, "under a minute"}, Case{30, "under a minute"}, Case{59.9, "under a minute"},
        Case{60, "about a minute"}, Case{89, "about a minute"}, Case{90, "about 2 minutes"},
        Case{200, "about 3 minutes"}, Case{3600, "about 60 minutes"},
        Case{1e12, "about 16666666667 minutes"}})
    EXPECT_EQ(format_summary_duration(c.seconds), c.text) << c.seconds;
}

TEST(RecommendFastAsr, OnlyAStrongComputerIsSteeredToTheFullModel) {
  struct Case {
    double gib;
    bool vnni;
    unsigned cores;
    bool fast;
  };
  for (const Case& c :
       {Case{16, true, 8, false}, Case{64, true, 32, false}, Case{15.9, true, 8, true},
        Case{32, false, 8, true}, Case{32, true, 7, true}, Case{0, false, 0, true}})
    EXPECT_EQ(recommend_fast_asr(c.gib, c.vnni, c.cores), c.fast)
        << c.gib << " " << c.vnni << " " << c.cores;
}

TEST(CapabilitiesFromSurvey, KeepsTheFiguresAndFillsInTheCoreCount) {
  // A survey that read nothing. The logical count falls back to 4, but the physical count stays 0,
  // so unknown hardware is treated as weak: the fast model is recommended and the local one is not
  // supported.
  const auto none = capabilities_from_survey({});
  EXPECT_EQ(none.cpu_cores, 4u);
  EXPECT_EQ(none.physical_cores, 0u);
  EXPECT_TRUE(none.recommend_fast_asr);
  EXPECT_FALSE(local_llm_supported(none));

  // These figures pass all three limits of the speech model rule. The two core counts differ on
  // purpose, to show that cpu_cores takes the 16 logical processors and not the 8 physical cores.
  const auto strong = capabilities_from_survey({.total_ram_gb = 31.3,
                                                .logical_processors = 16,
                                                .physical_cores = 8,
                                                .avx2 = true,
                                                .vnni = true});
  EXPECT_EQ(strong.cpu_cores, 16u);
  EXPECT_EQ(strong.physical_cores, 8u);
  EXPECT_TRUE(strong.avx2);
  EXPECT_TRUE(strong.vnni);
  EXPECT_FALSE(strong.recommend_fast_asr);
  EXPECT_TRUE(local_llm_supported(strong));
}

TEST(DeviceCapabilitiesProbe, ReadsThisMachineAndLogsItsVerdict) {
  // Set up before the probe, because the line to be found is logged during that call.
  vorma::testing::LogCapture logs;
  const auto device = device_capabilities_probe();
  EXPECT_GT(device.total_ram_gb, 0);
  EXPECT_GE(device.cpu_cores, 1u);
  // Recomputed from the returned figures, so the check holds on a weak host as well as on a strong
  // one.
  EXPECT_EQ(device.recommend_fast_asr,
            recommend_fast_asr(device.total_ram_gb, device.vnni, device.physical_cores));
  // The expected text ends at "note=" because the note itself depends on the host.
  EXPECT_TRUE(logs.contains(fmt::format("Device capabilities probed: memory={:.1f}GB cores={} "
                                        "physical_cores={} avx2={} vnni={} recommend_fast_asr={} "
                                        "local_llm={} note=",
                                        device.total_ram_gb, device.cpu_cores,
                                        device.physical_cores, device.avx2, device.vnni,
                                        device.recommend_fast_asr, local_llm_supported(device))));
}

} // namespace
} // namespace vorma::app::device

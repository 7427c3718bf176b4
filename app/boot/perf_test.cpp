/*
 * Checks how boot marks are timed, worded and capped, how start ticks are read from a stat line,
 * and how mark names are cleaned. The mark tests share a fixture that swaps a capturing sink into
 * the process-wide logger and restores the former one afterwards, so they compare whole log lines.
 * Start time and clock are passed in as lambdas, which keeps those results independent of real
 * time.
 */
#include "app/boot/perf.h"

#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vorma-core/log.h"

namespace vorma::app::boot {
namespace {

// Keeps every event at or above `level` while it is installed.
class CaptureSink final : public log::Sink {
public:
  // Accepts every level, so only the level given to `install_sink` can hold a line back.
  bool enabled(log::Level, std::string_view) const override { return true; }
  void write(const log::Record& record) override {
    std::lock_guard lock(mutex);
    lines.push_back(
        fmt::format("{} {}: {}", log::level_name(record.level), record.target, record.message));
  }
  std::mutex mutex;
  std::vector<std::string> lines;
};

class BootMarksTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Both values are read before `install_sink` replaces them; `TearDown` needs them to undo the
    // swap.
    previous_ = log::current_sink();
    previous_level_ = log::internal::g_max_level.load();
    log::install_sink(sink_, log::Level::Trace);
  }
  void TearDown() override { log::install_sink(previous_, previous_level_); }

  std::shared_ptr<CaptureSink> sink_ = std::make_shared<CaptureSink>();
  std::shared_ptr<log::Sink> previous_;
  log::Level previous_level_ = log::Level::Off;
};

BootMarks::StartSource started_at(double ms) {
  return [ms] { return std::optional<double>(ms); };
}

TEST_F(BootMarksTest, LogsTheTimeSinceTheProcessStarted) {
  BootMarks marks(started_at(10'000.0), [] { return 0.0; });
  // 10153.4 - 10000 = 153.4 gives 153, while 900.6 below gives 901: times are rounded, not cut
  // off.
  marks.mark(kNativeMarkSource, "main", 10'153.4);
  marks.mark("main", "first_frame", 10'900.6);
  EXPECT_EQ(sink_->lines, (std::vector<std::string>{
                              "INFO vorma_app::boot_perf: [PERF] src=native mark=main t=153ms",
                              "INFO vorma_app::boot_perf: [PERF] src=main mark=first_frame t=901ms",
                          }));
}

TEST_F(BootMarksTest, AMarkBeforeTheStartIsNegative) {
  BootMarks marks(started_at(10'000.0), [] { return 0.0; });
  marks.mark("main", "early", 9'250.0);
  ASSERT_EQ(sink_->lines.size(), 1u);
  EXPECT_EQ(sink_->lines[0], "INFO vorma_app::boot_perf: [PERF] src=main mark=early t=-750ms");
}

TEST_F(BootMarksTest, OnlyTheFirst200MarksAreLogged) {
  BootMarks marks(started_at(0.0), [] { return 0.0; });
  // The sources alternate, 100 marks each, so a separate limit per source would let the late marks
  // through.
  for (int i = 0; i < 200; ++i)
    marks.mark(i % 2 ? "main" : "native", "m", i);
  EXPECT_EQ(sink_->lines.size(), 200u);
  marks.mark("native", "late", 1.0);
  marks.mark("dictation", "late", 1.0);
  EXPECT_EQ(sink_->lines.size(), 200u);
}

TEST_F(BootMarksTest, MarksWhileInfoIsOffStillSpendTheBudget) {
  BootMarks marks(
      started_at(0.0), [] { return 0.0; }, 3);
  // At Warn the three Info marks are dropped yet use up the budget of 3, so "loud" stays unlogged
  // even at Trace.
  log::install_sink(sink_, log::Level::Warn);
  for (int i = 0; i < 3; ++i)
    marks.mark("native", "quiet", 1.0);
  log::install_sink(sink_, log::Level::Trace);
  marks.mark("native", "loud", 1.0);
  EXPECT_TRUE(sink_->lines.empty());
}

TEST_F(BootMarksTest, WithoutAnOsStartTimeTheFirstUseIsTheStart) {
  double now = 5'000.0;
  BootMarks marks([] { return std::optional<double>(); }, [&now] { return now; });
  // This call fixes the start at 5000, so the later mark gives 5100 - 5000 = 100; reading the
  // clock again would give -3900.
  EXPECT_EQ(marks.start_ms(), 5'000.0);
  now = 9'000.0; // fixed once
  marks.mark("native", "later", 5'100.0);
  ASSERT_EQ(sink_->lines.size(), 1u);
  EXPECT_EQ(sink_->lines[0], "INFO vorma_app::boot_perf: [PERF] src=native mark=later t=100ms");
}

TEST(ProcessStart, ParsesTheStartTicksAfterTheCommandName) {
  // Fields 3..22 after the name; the name itself holds spaces and ')'.
  std::string fields;
  // Nineteen fillers put 987654 in field 22. Cutting the name at its first ')' would shift the
  // fields and yield 20 instead.
  for (int field = 3; field <= 21; ++field)
    fields += " " + std::to_string(field);
  const std::string stat = "4242 (we) ird) x)" + fields + " 987654 23 24\n";
  EXPECT_EQ(parse_stat_start_ticks(stat), 987654u);
  EXPECT_EQ(parse_stat_start_ticks("4242 (short) S 1 2 3"), std::nullopt);
  EXPECT_EQ(parse_stat_start_ticks("no parenthesis at all"), std::nullopt);
  EXPECT_EQ(parse_stat_start_ticks("1 (x)" + fields + " notanumber 23"), std::nullopt);
}

TEST(ProcessStart, TheOsReportsAStartBeforeNow) {
  const auto start = process_start_ms_from_os();
  ASSERT_TRUE(start.has_value());
  // The kernel counts in clock ticks: allow one tick of rounding.
  EXPECT_LE(*start, boot_now_ms() + 10.0);
  EXPECT_GT(*start, 0.0);
}

TEST(CleanMarkName, KeepsAsciiWordCharactersUpToForty) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"first ipc!", "firstipc"},
      {"meeting_loaded", "meeting_loaded"},
      {std::string(50, 'a'), std::string(40, 'a')},
      {"caf\xc3\xa9_2", "caf_2"},
  };
  // Both bytes of the accented letter are dropped without a replacement.
  for (const auto& c : cases)
    EXPECT_EQ(clean_mark_name(c.in), c.out) << c.in;
}

} // namespace
} // namespace vorma::app::boot

#include "app/frame/launch_stamp.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app {
namespace {

using vorma::testing::read_file;
using vorma::testing::TempFolder;
using vorma::testing::write_file;

TEST(LaunchStamp, ParsesTolerantlyAndRejectsTheRest) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> value;
  };
  const Case cases[] = {
      {"1700000000", 1700000000},
      {"  1700000000 \n", 1700000000},
      {"+42", 42},
      {"0", 0},
      {"18446744073709551615", 18446744073709551615ull},
      {"18446744073709551616", std::nullopt},
      {"-5", std::nullopt},
      {"++5", std::nullopt},
      {"12ab", std::nullopt},
      {"abc", std::nullopt},
      {"1 2", std::nullopt},
      {"", std::nullopt},
      {"  \n", std::nullopt},
      {"+", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_launch_stamp(c.text), c.value) << c.text;
}

TEST(LaunchStamp, MissingFileGivesNothingAndIsWritten) {
  TempFolder dir("vorma-stamp");
  EXPECT_EQ(read_and_renew_launch_stamp(dir.path(), 1700000123), std::nullopt);
  EXPECT_EQ(read_file(dir.path() / "last-launch"), "1700000123");
}

TEST(LaunchStamp, PreviousValueIsReadThenReplaced) {
  TempFolder dir("vorma-stamp");
  write_file(dir.path() / "last-launch", "  1600000000  \r\n");
  EXPECT_EQ(read_and_renew_launch_stamp(dir.path(), 1700000000), 1600000000u);
  EXPECT_EQ(read_file(dir.path() / "last-launch"), "1700000000");
  write_file(dir.path() / "last-launch", "garbage");
  EXPECT_EQ(read_and_renew_launch_stamp(dir.path(), 5), std::nullopt);
  EXPECT_EQ(read_file(dir.path() / "last-launch"), "5");
}

TEST(LaunchStamp, NoDataDirectoryTouchesNothing) {
  EXPECT_EQ(read_and_renew_launch_stamp(std::nullopt, 5), std::nullopt);
}

// A failed write, for root as for anyone (file permissions do not bind
// root): no file of the process may grow. The limit binds every thread of
// the process, so it is set only in a child of its own.
TEST(LaunchStampDeathTest, FailedWriteIsLoggedAndTheReadValueStands) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempFolder dir("vorma-stamp");
  const auto stamp = dir.path() / "last-launch";
  write_file(stamp, "77");
  EXPECT_EXIT(
      {
        vorma::testing::LogCapture logs;
        rlimit none{};
        ::getrlimit(RLIMIT_FSIZE, &none);
        none.rlim_cur = 0;
        ::setrlimit(RLIMIT_FSIZE, &none);
        // Past the limit a write fails with EFBIG instead of ending the process.
        ::signal(SIGXFSZ, SIG_IGN);
        const auto read = read_and_renew_launch_stamp(dir.path(), 99);
        const bool ok =
            read == 77u && read_file(stamp) != "99" &&
            logs.contains("launch stamp not written: path=\"" + stamp.string() + "\" err=");
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(LaunchStamp, UnwritableFolderOfRootStillLogs) {
  // A stamp path that is a folder cannot be written, whoever runs the test.
  TempFolder dir("vorma-stamp");
  std::filesystem::create_directory(dir.path() / "last-launch");
  vorma::testing::LogCapture logs;
  EXPECT_EQ(read_and_renew_launch_stamp(dir.path(), 99), std::nullopt);
  EXPECT_TRUE(logs.contains("launch stamp not written: path="));
}

TEST(UnixTime, TruncatesAndFloorsAtTheEpoch) {
  using namespace std::chrono;
  EXPECT_EQ(unix_time_seconds(system_clock::time_point(milliseconds(1700000000999))), 1700000000u);
  EXPECT_EQ(unix_time_seconds(system_clock::time_point(seconds(-100))), 0u);
  EXPECT_GT(unix_time_seconds(), 1700000000u);
}

TEST(LoadContext, FirstSinceBootRules) {
  struct Case {
    const char* name;
    std::optional<std::uint64_t> previous;
    std::uint64_t now, uptime_s;
    bool first;
  };
  const std::uint64_t now = 1700003600;
  const Case cases[] = {
      {"no previous launch", std::nullopt, now, 3600, true},
      {"a minute after boot, up an hour", now - 3600 + 60, now, 3600, false},
      {"launched at the boot second", now - 3600, now, 3600, false},
      {"before this boot", now - 7200, now, 3600, true},
      {"clock before 1970 with a previous launch", 0, 0, 3600, false},
      {"clock before 1970 without one", std::nullopt, 0, 3600, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(load_context_from(c.previous, c.now, c.uptime_s, 0).first_since_boot, c.first)
        << c.name;
}

TEST(LoadContext, TextAndMemoryInMebibytes) {
  auto context = load_context_from(std::nullopt, 1000, 250, (3ull << 20) + 12345);
  EXPECT_EQ(context.free_mem_mb, 3u);
  EXPECT_EQ(context.text(), "uptime_s=250 first_since_boot=yes free_mem_mb=3");
  EXPECT_EQ(load_context_from(900, 1000, 250, 0).text(),
            "uptime_s=250 first_since_boot=no free_mem_mb=0");
}

// The process-wide value: its own test process, since the first call fixes
// it for the rest of the run.
TEST(LoadContextDeathTest, TwoCapturesShareOneReadAndOneWrite) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempFolder home("vorma-stamp-home");
  std::filesystem::create_directories(home.path() / "vorma");
  const auto stamp = home.path() / "vorma" / "last-launch";
  write_file(stamp, "1");
  EXPECT_EXIT(
      {
        ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
        const auto first = capture_load_context();
        write_file(stamp, "999");
        const auto second = capture_load_context();
        const bool ok = previous_launch_secs() == 1u && first.first_since_boot &&
                        second.first_since_boot && read_file(stamp) == "999";
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace vorma::app

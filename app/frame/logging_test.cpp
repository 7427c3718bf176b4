/*
 * Checks the line formats, the filters and the bounded queue by plain calls, then runs whole
 * start-ups of the logging in child processes. Checks made inside a child come back as its exit
 * code. The rest is judged afterwards by the parent, from the child's captured standard error and
 * from the files it left in a temporary folder that the starts of one test share.
 */
#include "app/frame/logging.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "vorma-core/testing/child_process.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app {
namespace {

using namespace std::chrono;
namespace fs = std::filesystem;
using vorma::testing::ChildResult;
using vorma::testing::read_file;
using vorma::testing::run_in_child;
using vorma::testing::TempFolder;

// The instant is fixed, so the tests can spell out the expected stamp in full instead of computing
// it the way the formatter does.
log::Record record(log::Level level, std::string_view target, std::string_view message) {
  // 2026-12-19T15:48:34.123456Z
  const auto day = sys_days(year(2026) / December / 19);
  const auto time = day + hours(15) + minutes(48) + seconds(34) + microseconds(123456);
  // The sum above counts in microseconds while the clock's own unit depends on the standard
  // library. The explicit cast compiles for either, even where the clock is coarser.
  return log::Record{level, target, message, time_point_cast<system_clock::duration>(time)};
}

// Takes out an escape, a bracket, digits or semicolons and a closing "m", so "\x1b[33m
// WARN\x1b[0m" becomes " WARN". Escape sequences of other kinds stay in the text.
std::string strip_ansi(const std::string& text) {
  return std::regex_replace(text, std::regex("\x1b\\[[0-9;]*m"), "");
}

TEST(LogFormat, ElapsedStampHasFourSecondDigitsAndNineFractionDigits) {
  struct Case {
    nanoseconds elapsed;
    std::string expected;
  };
  // 3'014'159'265 ns is 3 s and 14'159'265 ns, so the fraction needs its leading zero:
  // "014159265". A negative time is expected to show as zero, not with a minus sign.
  const Case cases[] = {
      {nanoseconds(3'014'159'265), "   3.014159265s"},
      {nanoseconds(0), "   0.000000000s"},
      {nanoseconds(42'000'000'001), "  42.000000001s"},
      {seconds(12345) + milliseconds(500), "12345.500000000s"}, // wider, never cut
      {nanoseconds(-5), "   0.000000000s"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(format_elapsed_stamp(c.elapsed), c.expected);
}

TEST(LogFormat, UtcStampIsRfc3339WithMicroseconds) {
  EXPECT_EQ(format_utc_stamp(record(log::Level::Info, "", "").time), "2026-12-19T15:48:34.123456Z");
  // A default time point is the Unix epoch. It shows that the six fraction digits are written even
  // when all are zero.
  EXPECT_EQ(format_utc_stamp(system_clock::time_point{}), "1970-01-01T00:00:00.000000Z");
}

TEST(LogFormat, FileLineRightAlignsTheLevel) {
  struct Case {
    log::Level level;
    std::string_view level_text;
  };
  // Four-letter names get a leading space, so each level fills five columns and the targets line
  // up.
  const Case cases[] = {{log::Level::Error, "ERROR"},
                        {log::Level::Warn, " WARN"},
                        {log::Level::Info, " INFO"},
                        {log::Level::Debug, "DEBUG"},
                        {log::Level::Trace, "TRACE"}};
  for (const auto& c : cases) {
    EXPECT_EQ(
        format_file_line(record(c.level, "vorma_app::boot", "[BOOT] hello")),
        fmt::format("2026-12-19T15:48:34.123456Z {} vorma_app::boot: [BOOT] hello", c.level_text));
  }
}

TEST(LogFormat, ConsoleLineIsColouredWithElapsedStamp) {
  const std::string line = format_console_line(record(log::Level::Warn, "vorma_app::x", "careful"),
                                               nanoseconds(3'014'159'265));
  // The raw line is checked for an escape first, because the comparison below strips colours and
  // would also pass for a line that never had them.
  EXPECT_NE(line.find("\x1b["), std::string::npos);
  EXPECT_EQ(strip_ansi(line), "   3.014159265s  WARN vorma_app::x: careful");
}

TEST(LogFilters, ConsoleFilterTakesTheVariableOnlyWhenEveryDirectiveParses) {
  struct Case {
    const char* env;
    log::Level app_level;
    log::Level onnx_level;
  };
  // A bare level is the default and a directive with a target overrides it there, so the second
  // case gives debug in general and error for the bridge. With "trace" alone the bridge follows
  // too: the built-in warn limit is not mixed into a given value. One bad directive discards the
  // whole value, so "debug,vorma_app=loud" yields info, not debug.
  const Case cases[] = {
      {nullptr, log::Level::Info, log::Level::Warn},
      {"debug,vorma_inference::onnx=error", log::Level::Debug, log::Level::Error},
      {"trace", log::Level::Trace, log::Level::Trace},
      {"debug,vorma_app=loud", log::Level::Info, log::Level::Warn}, // one bad directive
      {"", log::Level::Info, log::Level::Warn},
      {"debug\xff", log::Level::Info, log::Level::Warn}, // not UTF-8
  };
  for (const auto& c : cases) {
    const auto filter = console_filter(c.env);
    SCOPED_TRACE(c.env ? c.env : "<unset>");
    EXPECT_EQ(filter.level_for("vorma_app::database"), c.app_level);
    EXPECT_EQ(filter.level_for("vorma_inference::onnx"), c.onnx_level);
  }
}

// The limit on "vorma_platform::http" must also reach "vorma_platform::http::client" below it.
// "vorma_app::http_client" needs a limit of its own, since its neighbours under "vorma_app" stay
// at debug.
TEST(LogFilters, FileFilterKeepsDebugButOnlyInfoOfTheNetworkStack) {
  const auto filter = file_filter();
  const std::pair<std::string_view, log::Level> cases[] = {
      {"vorma_app::database", log::Level::Debug},
      {"vorma_engine::worker", log::Level::Debug},
      {"vorma_platform::http", log::Level::Info},
      {"vorma_platform::http::client", log::Level::Info},
      {"vorma_app::http_client", log::Level::Info},
      {"curl", log::Level::Info},
      {"tls", log::Level::Info},
      {"vorma_inference::onnx", log::Level::Warn},
  };
  for (const auto& [target, level] : cases)
    EXPECT_EQ(filter.level_for(target), level) << target;
}

TEST(BoundedLineQueue, DropsNewLinesWhenFullWithoutWaiting) {
  BoundedLineQueue queue(3);
  // No consumer runs: a blocking push would hang here.
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(queue.try_push(fmt::format("line {}", i)));
  EXPECT_FALSE(queue.try_push("line 3"));
  EXPECT_FALSE(queue.try_push("line 4"));
  EXPECT_EQ(queue.size(), 3u);
  EXPECT_EQ(queue.dropped(), 2u);

  std::vector<std::string> out;
  ASSERT_TRUE(queue.pop_all(out));
  EXPECT_EQ(out, (std::vector<std::string>{"line 0", "line 1", "line 2"})); // the old ones kept
  EXPECT_TRUE(queue.try_push("line 5"));                                    // room again
  // Three lines before the drain and one after it. Taking lines out does not lower the count, and
  // the two refused ones are not in it.
  EXPECT_EQ(queue.accepted(), 4u);
}

TEST(BoundedLineQueue, CloseDrainsQueuedLinesThenEnds) {
  BoundedLineQueue queue(10);
  ASSERT_TRUE(queue.try_push("a"));
  queue.close();
  EXPECT_FALSE(queue.try_push("b"));
  std::vector<std::string> out;
  // A closed queue still answers true while it holds lines. The false comes one call later, so a
  // consumer that loops on the result loses nothing.
  EXPECT_TRUE(queue.pop_all(out));
  EXPECT_EQ(out, std::vector<std::string>{"a"});
  // Emptied so that the last call starts from a clean vector, whatever `pop_all` does with earlier
  // contents.
  out.clear();
  EXPECT_FALSE(queue.pop_all(out));
}

TEST(BoundedLineQueue, WakesAWaitingConsumer) {
  // The capacity is well above the 100 lines pushed, so no push can be refused however late the
  // consumer gets to run.
  BoundedLineQueue queue(1000);
  std::vector<std::string> got;
  // Only this thread touches `got` until the join, so the vector needs no lock.
  std::thread consumer([&] {
    std::vector<std::string> out;
    while (queue.pop_all(out)) {
      for (auto& line : out)
        got.push_back(std::move(line));
      out.clear();
    }
  });
  for (int i = 0; i < 100; ++i)
    ASSERT_TRUE(queue.try_push(std::to_string(i)));
  // Must come before the join: the consumer leaves its loop only once the queue is closed and
  // empty, and would otherwise wait for ever.
  queue.close();
  consumer.join();
  ASSERT_EQ(got.size(), 100u);
  EXPECT_EQ(got.front(), "0");
  EXPECT_EQ(got.back(), "99");
}

// init_logging sets process-wide state once; each start runs in a child process.
class LoggingStart : public ::testing::Test {
protected:
  // One run of the program's logging: init, a few events, guard released.
  ChildResult start(const fs::path& logs, std::string message, const char* env = nullptr) {
    return run_in_child([&] {
      // Set or cleared before `init_logging`, so that a value inherited from the shell that runs
      // the tests cannot change the console filter.
      if (env)
        setenv("VORMA_LOG", env, 1);
      else
        unsetenv("VORMA_LOG");
      LogGuard guard = init_logging(logs);
      log::info("vorma_app::test", "{}", message);
      log::debug("vorma_app::test", "debug detail");
      log::debug("curl", "connection detail");
      const auto path = log_file_path();
      // Each failed check has its own exit code, 3 for a wrong path and 4 for a missing file
      // output, because a test assertion inside the child would not reach the parent.
      if (!path || *path != fs::absolute(logs) / "vorma.log") std::_Exit(3);
      if (!guard.has_file()) std::_Exit(4);
      // Needed before std::_Exit, which runs no destructors: lines still in the queue could
      // otherwise be missing when the parent reads the file.
      guard = LogGuard(); // drains the queue into the file
      std::_Exit(0);
    });
  }

  TempFolder temp_{"vorma-logging"};
  // Initialised from `temp_`, so it has to be declared after it.
  const fs::path dir_ = temp_.path();
};

TEST_F(LoggingStart, FirstStartCreatesTheFolderAndALogWithoutPrevious) {
  // None of these three folders exists yet, so the start has to create the missing parents too.
  const fs::path logs = dir_ / "data" / "vorma" / "logs";
  const auto child = start(logs, "first run");
  ASSERT_EQ(child.exit_code(), 0) << child.err;

  EXPECT_TRUE(fs::exists(logs / "vorma.log"));
  EXPECT_FALSE(fs::exists(logs / "vorma-prev.log"));
  const std::string file = read_file(logs / "vorma.log");
  // Two spaces stand before INFO: one separates the stamp, the other pads the level to five
  // characters.
  EXPECT_TRUE(std::regex_search(
      file,
      std::regex(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z  INFO vorma_app::test: first run\n)")))
      << file;
  EXPECT_NE(file.find("DEBUG vorma_app::test: debug detail\n"), std::string::npos);
  EXPECT_EQ(file.find("connection detail"), std::string::npos); // network stack: info only
  EXPECT_EQ(file.find("\x1b["), std::string::npos);

  // The console keeps info by default, in colour.
  EXPECT_NE(child.err.find("first run"), std::string::npos);
  EXPECT_EQ(child.err.find("debug detail"), std::string::npos);
  EXPECT_NE(child.err.find("\x1b["), std::string::npos);
}

// The second start moves run one to the previous log. The third moves run two over it, which is
// when run one disappears.
TEST_F(LoggingStart, EachStartMovesTheLastLogToPrevious) {
  const fs::path logs = dir_ / "logs";
  ASSERT_EQ(start(logs, "run one").exit_code(), 0);
  ASSERT_EQ(start(logs, "run two").exit_code(), 0);
  EXPECT_NE(read_file(logs / "vorma-prev.log").find("run one"), std::string::npos);
  EXPECT_EQ(read_file(logs / "vorma.log").find("run one"), std::string::npos);
  EXPECT_NE(read_file(logs / "vorma.log").find("run two"), std::string::npos);

  ASSERT_EQ(start(logs, "run three").exit_code(), 0);
  const std::string prev = read_file(logs / "vorma-prev.log");
  EXPECT_EQ(prev.find("run one"), std::string::npos); // never more than two runs kept
  EXPECT_NE(prev.find("run two"), std::string::npos);
  EXPECT_NE(read_file(logs / "vorma.log").find("run three"), std::string::npos);
}

TEST_F(LoggingStart, AFileInPlaceOfTheFolderLeavesTheConsoleOnly) {
  // A regular file takes the folder's name, so the folder cannot be created. The temporary stream
  // closes at the end of this statement, before the child starts.
  std::ofstream(dir_ / "logs") << "not a folder";
  const auto child = run_in_child([&] {
    LogGuard guard = init_logging(dir_ / "logs");
    log::info("vorma_app::test", "console still works");
    const auto path = log_file_path();
    // The folder is still recorded, so the crash hook keeps naming the file there.
    if (!path || *path != dir_ / "logs" / "vorma.log") std::_Exit(3);
    // No file output is the expected result here, so code 4 means the opposite of what it does in
    // `start`: the guard claims a file.
    std::_Exit(guard.has_file() ? 4 : 0);
  });
  ASSERT_EQ(child.exit_code(), 0) << child.err;
  EXPECT_TRUE(std::regex_search(
      child.err, std::regex("File logging unavailable: .+ — falling back to stderr only\n")))
      << child.err;
  // Colour codes may sit between level, target and message, so whole console lines can be matched
  // only after stripping.
  const std::string console = strip_ansi(child.err);
  EXPECT_NE(console.find(" WARN vorma_app::logging: File logging unavailable — logs are only "
                         "going to stderr\n"),
            std::string::npos)
      << console;
  EXPECT_NE(console.find(" INFO vorma_app::test: console still works\n"), std::string::npos);
  // The start must leave the user's file as it was, neither deleting it nor replacing it with a
  // folder.
  EXPECT_TRUE(fs::is_regular_file(dir_ / "logs"));
}

TEST_F(LoggingStart, ConsoleFilterVariable) {
  struct Case {
    const char* env;
    bool debug_on_console;
  };
  // The second value starts with a valid "debug", yet its bad second directive brings back the
  // info default and hides the debug line.
  const Case cases[] = {{"debug", true}, {"debug,vorma_app=verbose", false}, {nullptr, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.env ? c.env : "<unset>");
    const auto child = start(dir_ / "logs", "hello", c.env);
    ASSERT_EQ(child.exit_code(), 0) << child.err;
    EXPECT_NE(child.err.find("hello"), std::string::npos);
    EXPECT_EQ(child.err.find("debug detail") != std::string::npos, c.debug_on_console);
  }
}

} // namespace
} // namespace vorma::app

/*
 * Tests the crash throttle and the record builders in process with fixed inputs, then makes child
 * processes crash for real and judges what they leave behind. A child sets up logging in a
 * temporary folder and runs one crash. The parent then compares its exit code or ending signal,
 * the text of "vorma.log" and its standard error with what the case expects. Where the sanitizers
 * allow it, a replacement malloc lets a child freeze its own heap first, which shows that a
 * signal's record is written without allocating.
 */
#include "app/frame/crash_hook.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <stdexcept>

#include <gtest/gtest.h>

#include "app/frame/logging.h"
#include "vorma-core/testing/child_process.h"
#include "vorma-core/testing/temp_dir.h"
#include "vorma-core/thread.h"

// glibc reports heap corruption from inside malloc with the heap lock held, so
// a crash handler that asks the heap for memory then waits for ever. This test
// program's malloc is glibc's own, except that a child about to crash can make
// it stand still in the same way. Sanitizers bring their own malloc.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define VORMA_CAN_FREEZE_HEAP 1
namespace {
// Set only inside a child about to crash and never cleared, so the parent's heap keeps working.
// Atomic because threads of the child may call malloc while another one sets it.
std::atomic<bool> g_heap_frozen{false};
}
extern "C" void* __libc_malloc(std::size_t size) noexcept;
// Takes the place of the library's malloc for the whole test program, so code under test passes
// through here too. The endless loop matters: pause() returns after a handled signal, and a single
// call would then let the allocation through.
extern "C" void* malloc(std::size_t size) noexcept {
  if (g_heap_frozen.load(std::memory_order_relaxed))
    for (;;)
      ::pause();
  return __libc_malloc(size);
}
#endif

namespace vorma::app {
namespace {

namespace fs = std::filesystem;

// Any later malloc of this process waits for ever, as behind a held heap lock.
void freeze_heap() {
#ifdef VORMA_CAN_FREEZE_HEAP
  g_heap_frozen.store(true);
#endif
}

// A crash handler that hangs is ended by this alarm instead of hanging the test.
constexpr unsigned kHangLimitSeconds = 20;

using vorma::testing::read_file;
using vorma::testing::run_in_child;
using vorma::testing::TempFolder;

// Moves on by one character after a hit, so overlapping hits count too: "aa" is found twice in
// "aaa".
std::size_t count_of(const std::string& text, std::string_view what) {
  std::size_t count = 0;
  for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
    ++count;
  return count;
}

// Milliseconds since 1970, far more than a second after the 0 a fresh throttle starts from, so a
// test's first call is not taken for part of a burst.
constexpr std::int64_t kNow = 1'766'000'000'000;

// The third call comes exactly 1000 ms after the second, which pins the limit: a gap of a full
// second no longer belongs to the burst.
TEST(PanicThrottle, TwoPanics200MsApartOnlyTheFirstCarriesFrames) {
  PanicThrottle throttle;
  EXPECT_TRUE(throttle.take_frames(kNow));
  EXPECT_FALSE(throttle.take_frames(kNow + 200));
  EXPECT_TRUE(throttle.take_frames(kNow + 1200)); // a second of quiet resets
}

// Crashes 10 ms apart are all rapid after the first. Number 1 carries frames as the start, then
// the 40th and 80th rapid ones do, which are numbers 41 and 81.
TEST(PanicThrottle, InABurstEvery40thCarriesFrames) {
  PanicThrottle throttle;
  std::vector<int> with_frames;
  for (int i = 1; i <= 81; ++i)
    if (throttle.take_frames(kNow + i * 10)) with_frames.push_back(i);
  EXPECT_EQ(with_frames, (std::vector<int>{1, 41, 81}));
}

// The gap here is -5000 ms. It must stay a signed value below 1000; read as unsigned it would look
// like a long quiet time and frames would be taken.
TEST(PanicThrottle, AClockGoingBackCountsAsRapid) {
  PanicThrottle throttle;
  EXPECT_TRUE(throttle.take_frames(kNow));
  EXPECT_FALSE(throttle.take_frames(kNow - 5000));
}

// The three frames cover a symbol without a place, neither symbol nor place, and both. The record
// takes its last argument as it is, so the omission notice can stand where a backtrace would.
TEST(CrashRecord, ComposesTheRecordLines) {
  const std::vector<BacktraceFrame> frames = {
      {0x10, "main", "", 0},
      {0xabc, "", "", 0},
      {0x1f00, "vorma::app::run()", "app/lib.cpp", 42},
  };
  const std::string backtrace = format_backtrace(frames);
  EXPECT_EQ(backtrace, "   0: 0x10 main\n"
                       "   1: 0xabc <unknown>\n"
                       "   2: 0x1f00 vorma::app::run() (app/lib.cpp:42)\n");
  EXPECT_EQ(compose_crash_record("2026-12-19T15:48:34.123456Z", "log-writer", "boom", 0x55aa,
                                 kFramesOmitted),
            "2026-12-19T15:48:34.123456Z ERROR vorma_app::logging::panic_hook: Panic on thread "
            "'log-writer': boom\n"
            "rebase anchor install_panic_log_hook=0x55aa\n"
            "[frames omitted: previous panic under a second ago]\n");
}

// The first name is in the Itanium C++ ABI's mangling, with a length before each part; the second
// lacks the "_Z" prefix and has to come back unchanged.
TEST(CrashRecord, DemanglesOrKeepsTheName) {
  EXPECT_EQ(demangle("_ZN5vorma3app4testEv"), "vorma::app::test()");
  EXPECT_EQ(demangle("plain_c_symbol"), "plain_c_symbol");
}

// Asks for addresses only, since symbols and source places may be unknown in a given build.
TEST(CrashRecord, CapturesTheCallingStack) {
  const auto frames = capture_backtrace();
  ASSERT_FALSE(frames.empty());
  for (const auto& frame : frames)
    EXPECT_NE(frame.address, 0u);
}

// The days sit where calendar arithmetic tends to slip: the epoch, the leap day of a century year
// that has one, the last day of a leap year, and 1 March of 2100, which has no leap day. The times
// are midnight, 15:50:14.123456 and the last microsecond of the day. The file log's own formatter
// gives the expected text.
TEST(CrashText, WritesStampsAsTheFileLogDoes) {
  using namespace std::chrono;
  const sys_days days_cases[] = {sys_days{1970y / January / 1}, sys_days{2000y / February / 29},
                                 sys_days{2024y / December / 31}, sys_days{2026y / December / 19},
                                 sys_days{2100y / March / 1}};
  for (const sys_days day : days_cases)
    for (const auto within :
         {microseconds(0), microseconds(57'014'123'456), microseconds(86'399'999'999)}) {
      const system_clock::time_point time = day + within;
      char storage[40];
      CrashText text(storage);
      text.add_utc_stamp(time);
      EXPECT_EQ(text.view(), format_utc_stamp(time));
    }
}

TEST(CrashText, FormatsNumbersAndCutsWhatDoesNotFit) {
  char storage[32];
  CrashText text(storage);
  // A width only pads and never shortens: 7 in four places gains three blanks, while 12345 in two
  // places keeps all its digits.
  text.add_number(7, 4).add("|").add_number(12345, 2).add("|").add_number(5, 3, '0').add("|");
  text.add_hex(0).add(" ").add_hex(0x55aa);
  EXPECT_EQ(text.view(), "   7|12345|005|0x0 0x55aa");
  // 25 of the 32 characters are taken, so just "0123456" still fits. The text may fill the storage
  // to its last byte because no terminating NUL is kept.
  text.add("0123456789");
  EXPECT_EQ(text.view(), "   7|12345|005|0x0 0x55aa0123456");
  EXPECT_EQ(text.view().size(), sizeof storage);
}

// ---- real crashes, each in a child that set up logging in a temporary folder ----

volatile bool g_stop_recursion = false;

// Made so that the optimizer cannot flatten it: the volatile array costs at least 512 bytes of
// stack per call, the addition after the inner call prevents a tail call, and the volatile stop
// flag keeps the recursion from being provably endless.
int recurse_forever(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (g_stop_recursion) return frame[0];
  return recurse_forever(depth + 1) + frame[0];
}

[[noreturn]] void throw_boom() { throw std::runtime_error("boom"); }
// The exception meets a noexcept boundary, so std::terminate runs at once. Without it, a catch
// further up in the child could swallow the exception before the terminate handler saw it.
void throw_through_noexcept() noexcept { throw_boom(); }

// One way to crash and the traces it must leave. Either the signal or the exit status is checked,
// never both: expected_exit counts only when expected_signal is 0.
struct CrashCase {
  std::string name;
  std::function<void()> crash;
  int expected_signal; // 0: the child exits
  int expected_exit;
  std::string thread;
  std::string description; // a part of the description
  std::string stderr_part; // what the previous behaviour says on standard error
  bool needs_frozen_heap = false;
};

// GoogleTest finds this by argument-dependent lookup and names the case in its messages; otherwise
// it would print the struct's raw bytes.
void PrintTo(const CrashCase& c, std::ostream* out) { *out << c.name; }

// A new fixture is built for each case, so each log starts in its own folder and holds the records
// of one child. temp_ must be declared before dir_, which is initialized from it.
class RealCrash : public ::testing::TestWithParam<CrashCase> {
protected:
  TempFolder temp_{"vorma-crash"};
  const fs::path dir_ = temp_.path();
};

TEST_P(RealCrash, AppendsOneRecordOfTheCrashingThread) {
  const CrashCase& c = GetParam();
#ifndef VORMA_CAN_FREEZE_HEAP
  // Skipping returns from the test before a child is started; without a frozen heap the case would
  // prove nothing.
  if (c.needs_frozen_heap) GTEST_SKIP() << "the sanitizer's malloc cannot be frozen";
#endif
  const auto child = run_in_child([&] {
    ::alarm(kHangLimitSeconds);
    // The guard stays in scope over the crash, so logging is still set up when the handler runs.
    LogGuard guard = init_logging(dir_);
    c.crash();
    // Reached when the crash ended only a thread. Leaves with status 0 and runs neither
    // destructors nor exit handlers in the child.
    std::_Exit(0);
  });
  // Checked before the expected outcome, so that a hang is reported as one and not as a wrong
  // signal.
  ASSERT_FALSE(WIFSIGNALED(child.status) && WTERMSIG(child.status) == SIGALRM)
      << "the crash handler hung: " << child.err;
  if (c.expected_signal != 0) {
    ASSERT_TRUE(WIFSIGNALED(child.status)) << child.err;
    EXPECT_EQ(WTERMSIG(child.status), c.expected_signal);
  } else {
    ASSERT_EQ(child.exit_code(), c.expected_exit) << child.err;
  }
  const std::string log = read_file(dir_ / "vorma.log");
  const std::string head =
      "ERROR vorma_app::logging::panic_hook: Panic on thread '" + c.thread + "': ";
  // Exactly one matters most for an uncaught exception: the terminate handler records it, and the
  // abort that follows raises SIGABRT, which must not add a second record.
  EXPECT_EQ(count_of(log, "panic_hook: Panic on thread"), 1u) << log;
  const auto at = log.find(head);
  ASSERT_NE(at, std::string::npos) << log;
  // The record starts a line with its own UTC time stamp.
  constexpr std::size_t kStamp = 28;
  // A stamp such as "2026-12-19T15:48:34.123456Z" has 27 characters and a blank follows, hence 28.
  // The assertion keeps the subtractions below from wrapping around zero.
  ASSERT_GE(at, kStamp);
  EXPECT_TRUE(at == kStamp || log[at - kStamp - 1] == '\n');
  EXPECT_TRUE(std::regex_match(log.substr(at - kStamp, kStamp),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z )")))
      << log;
  const std::string description =
      log.substr(at + head.size(), log.find('\n', at) - at - head.size());
  EXPECT_NE(description.find(c.description), std::string::npos) << description;
  // Frame 0 must follow the anchor line directly: a child's first crash is outside any burst, so
  // its frames may not be omitted.
  EXPECT_TRUE(std::regex_search(
      log, std::regex("\nrebase anchor install_panic_log_hook=0x[0-9a-f]+\n   0: 0x[0-9a-f]+ ")))
      << log;
  // Shows that the previous behaviour still ran and had its say after the record was made.
  EXPECT_NE(child.err.find(c.stderr_part), std::string::npos) << child.err;
}

std::function<void()> crash_on_thread(std::string name) {
  // Copies the name, because the returned function runs long after this call has ended. Statuses 5
  // (no thread) and 6 (join reported success despite the crash) both miss the expected 0.
  return [name] {
    auto thread = NamedThread::spawn(name, [] { throw_boom(); });
    if (!thread) std::_Exit(5);
    // The thread just ends; the process goes on.
    if (thread->join()) std::_Exit(6);
  };
}

// The fields are given by position, in the order of CrashCase. raise() signals the calling thread,
// so the thread name expected in a record is that of the thread running the lambda.
INSTANTIATE_TEST_SUITE_P(
    Crashes, RealCrash,
    ::testing::Values(
        CrashCase{"Segfault", [] { raise(SIGSEGV); }, SIGSEGV, 0, "main", "SIGSEGV", "SIGSEGV"},
        CrashCase{"StackOverflow", [] { recurse_forever(0); }, SIGSEGV, 0, "main", "SIGSEGV",
                  "SIGSEGV"},
        CrashCase{"FloatingPoint", [] { raise(SIGFPE); }, SIGFPE, 0, "main", "SIGFPE", "SIGFPE"},
        CrashCase{"Abort", [] { std::abort(); }, SIGABRT, 0, "main", "SIGABRT", "SIGABRT"},
        CrashCase{"UncaughtException", [] { throw_through_noexcept(); }, SIGABRT, 0, "main",
                  "uncaught exception of type std::runtime_error: boom", "what():  boom"},
        CrashCase{"NamedThread", crash_on_thread("worker-one"), 0, 0, "worker-one", "boom",
                  "thread 'worker-one' crashed"},
        CrashCase{"UnnamedThread", crash_on_thread(""), 0, 0, "unnamed", "boom",
                  "thread 'unnamed' crashed"},
        CrashCase{"SignalOnThread",
                  [] {
                    auto thread = NamedThread::spawn("crasher", [] { raise(SIGBUS); });
                    // The main thread waits here until the signal kills the process; without the
                    // join it could reach the exit with status 0 first.
                    if (thread) thread->join();
                  },
                  SIGBUS, 0, "crasher", "SIGBUS", "SIGBUS"},
        CrashCase{"FatalStart", [] { fatal_start("Failed to setup app: no window"); }, 0, 101,
                  "main", "Failed to setup app: no window", "Failed to setup app: no window"},
        // Crashes while the heap is unusable: the record needs no memory of it.
        CrashCase{"SegfaultInsideTheHeap",
                  [] {
                    // Frozen as the very last step, since setting up logging needs a working heap.
                    freeze_heap();
                    raise(SIGSEGV);
                  },
                  SIGSEGV, 0, "main", "SIGSEGV", "SIGSEGV", true},
        CrashCase{"AbortInsideTheHeap",
                  [] {
                    freeze_heap();
                    std::abort();
                  },
                  SIGABRT, 0, "main", "SIGABRT", "SIGABRT", true},
        CrashCase{"SignalOnThreadInsideTheHeap",
                  [] {
                    auto thread = NamedThread::spawn("heap-crasher", [] {
                      // Frozen inside the new thread, because starting it from outside takes
                      // memory.
                      freeze_heap();
                      raise(SIGBUS);
                    });
                    if (thread) thread->join();
                  },
                  SIGBUS, 0, "heap-crasher", "SIGBUS", "SIGBUS", true}),
    [](const auto& info) { return info.param.name; });

// Both crashes happen in one child and so share the process-wide throttle. Each call joins its
// thread, which puts the first record ahead of the second.
TEST(CrashHook, ARecordRightAfterAnotherOmitsItsFrames) {
  const TempFolder temp("vorma-crash");
  const fs::path& dir = temp.path();
  const auto child = run_in_child([&] {
    LogGuard guard = init_logging(dir);
    crash_on_thread("first")();
    crash_on_thread("second")();
  });
  ASSERT_EQ(child.exit_code(), 0) << child.err;
  const std::string log = read_file(dir / "vorma.log");
  const auto second = log.find("Panic on thread 'second'");
  ASSERT_NE(second, std::string::npos) << log;
  // The first notice in the whole log is also the first one after "second", so none comes earlier.
  // Two misses would compare equal as well, which is why the last check demands the notice itself.
  EXPECT_EQ(log.find("[frames omitted"), log.find("[frames omitted", second));
  EXPECT_EQ(log.substr(0, second).find("[frames omitted"), std::string::npos);
  EXPECT_NE(log.find("\n" + std::string(kFramesOmitted), second), std::string::npos);
}

TEST(CrashHook, WithoutALogFolderTheCrashStillEndsTheProcess) {
  const TempFolder temp("vorma-crash");
  const fs::path& dir = temp.path();
  // A plain file takes the folder's name, so the log folder cannot be made. The temporary stream
  // closes at the end of the statement, before the child starts.
  std::ofstream(dir / "logs") << "in the way";
  const auto child = run_in_child([&] {
    LogGuard guard = init_logging(dir / "logs");
    fatal_start("no way");
  });
  EXPECT_EQ(child.exit_code(), 101) << child.err;
  EXPECT_NE(child.err.find("no way"), std::string::npos);
}

} // namespace
} // namespace vorma::app

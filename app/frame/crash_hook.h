// The crash hook: every fatal failure of any thread (an uncaught exception, an
// exception escaping a named thread's body, a fatal signal, a fatal start error)
// is appended to "vorma.log" as one record, directly and not through the log
// queue, before the process's previous behaviour runs.
//
//   install_panic_log_hook();                       // once, by init_logging
//   if (!window) fatal_start("Failed to setup app: no main window");
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorma::app {

inline constexpr std::string_view kFramesOmitted =
    "[frames omitted: previous panic under a second ago]\n";

// Installs the terminate handler, the fatal-signal handlers (on an alternate
// stack, so that a stack overflow is recorded too) and the named-thread crash
// reporter, and opens the log file the records go to. Keeps the previous
// handlers to chain to.
void install_panic_log_hook();

// Gives the calling thread an alternate signal stack, so that its stack
// overflow can still be recorded. The installing thread gets one; other
// threads may call it at their start. Idempotent per thread.
void ensure_crash_signal_stack();

// Records `message` as a crash of the calling thread, says so on standard
// error and ends the process with exit status 101.
[[noreturn]] void fatal_start(std::string_view message);

// Decides whether a crash record carries frames: within a burst of crashes
// less than a second apart only every 40th does.
class PanicThrottle {
public:
  // `now_ms`: milliseconds since 1970 (0 if earlier).
  bool take_frames(std::int64_t now_ms);

private:
  std::atomic<std::int64_t> last_ms_{0};
  std::atomic<std::uint32_t> rapid_{0};
};

// Text written into a caller's fixed buffer without allocating, so that a
// signal handler can build a record while the heap is unusable (glibc reports
// heap corruption from inside malloc, with the heap lock held). What does not
// fit is cut off.
class CrashText {
public:
  explicit CrashText(std::span<char> storage) : storage_(storage) {}

  CrashText& add(std::string_view text);
  // "0x1f00".
  CrashText& add_hex(std::uintptr_t value);
  // Right-aligned in `width`, padded with `fill`.
  CrashText& add_number(std::uint64_t value, int width = 0, char fill = ' ');
  // RFC 3339 in UTC with six fraction digits, as the file log writes it.
  CrashText& add_utc_stamp(std::chrono::system_clock::time_point time);

  std::string_view view() const { return {storage_.data(), size_}; }

private:
  std::span<char> storage_;
  std::size_t size_ = 0;
};

struct BacktraceFrame {
  std::uintptr_t address = 0;
  std::string symbol; // demangled; empty when unknown
  std::string file;   // empty when unknown
  int line = 0;
};

// The calling thread's stack, innermost first, without the `skip` innermost
// frames (this function itself is always left out).
std::vector<BacktraceFrame> capture_backtrace(int skip = 0);
// One line per frame: "{:4}: {:#x} {}" and " ({}:{})" when the place is known.
std::string format_backtrace(std::span<const BacktraceFrame> frames);
// The record as it goes into the file, ending with the backtrace text.
std::string compose_crash_record(std::string_view time_text, std::string_view thread_name,
                                 std::string_view description, std::uintptr_t rebase_anchor,
                                 std::string_view backtrace_text);
// Readable form of a mangled name; the name itself when it does not demangle.
std::string demangle(const char* name);

// Builds the calling thread's crash record under the process-wide throttle and
// appends it to the log file in one write; failures are ignored. Returns it.
// Outside signal handlers only: it allocates (a fatal signal's record is built
// without the heap, its frames named by their mangled symbols).
std::string record_crash(std::string_view thread_name, std::string_view description);

} // namespace vorma::app

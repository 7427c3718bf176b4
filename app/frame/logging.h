// The program's log set-up: one global sink with a coloured console output on
// standard error and a file output "vorma.log" in the logs folder, written by a
// background thread through a bounded queue that drops new lines when full.
//
//   LogGuard guard = init_logging(data_dir / "logs");  // keep it for the process's life
//   if (auto file = log_file_path()) attach(*file);
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-core/log.h"
#include "vorma-core/log_filter.h"
#include "vorma-core/log_format.h"

namespace vorma::app {

inline constexpr std::size_t kLogQueueCapacity = 128000;
inline constexpr std::string_view kLogFileName = "vorma.log";
inline constexpr std::string_view kPrevLogFileName = "vorma-prev.log";
// The variable that overrides the console filter.
inline constexpr std::string_view kLogFilterEnv = "VORMA_LOG";

// A queue of finished lines between log callers and the writer thread. A caller
// never waits: a line that finds the queue full (or closed) is dropped.
class BoundedLineQueue {
public:
  explicit BoundedLineQueue(std::size_t capacity);

  // False when the line was dropped.
  bool try_push(std::string line);
  // Waits for lines and moves all that are queued into `out`; false once the
  // queue is closed and empty.
  bool pop_all(std::vector<std::string>& out);
  // Wakes the consumer; later pushes are dropped, queued lines still drain.
  void close();

  std::size_t size() const;
  // Lines taken in, and lines dropped, since construction.
  std::size_t accepted() const;
  std::size_t dropped() const;

private:
  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> lines_;
  std::size_t accepted_ = 0;
  std::size_t dropped_ = 0;
  bool closed_ = false;
};

// Keeps the file writer thread running. Destroying (or resetting) it drains the
// queue into the file and joins the thread; lines logged afterwards reach only
// the console. An empty guard means file logging is unavailable.
class LogGuard {
public:
  struct Writer;

  LogGuard();
  explicit LogGuard(std::unique_ptr<Writer> writer);
  LogGuard(LogGuard&&) noexcept;
  LogGuard& operator=(LogGuard&&) noexcept;
  ~LogGuard();

  bool has_file() const { return writer_ != nullptr; }

private:
  std::unique_ptr<Writer> writer_;
};

// Sets up logging for the process, once, before anything else logs: records
// `logs_dir`, installs the console output and, when the folder and file can be
// used, rotates the last run's log to "vorma-prev.log" and starts the file
// output on a fresh "vorma.log". Never fails; without a file it says so on
// standard error and in a warn event. Ends by installing the crash hook.
LogGuard init_logging(std::filesystem::path logs_dir);

// The logs folder given to the first `init_logging`; nothing before it.
std::optional<std::filesystem::path> logs_dir();
// "vorma.log" inside `logs_dir()`; nothing when it was never set.
std::optional<std::filesystem::path> log_file_path();

// Waits, at most `timeout`, until the lines queued so far are in the file. For
// the last moments of a process that ends without unwinding.
void flush_file_log(std::chrono::milliseconds timeout);

// Filters. The console one comes from `env_value` when it is given and every
// directive parses, else "info" with the inference runtime's bridge at warn.
log::Filter console_filter(const char* env_value);
log::Filter file_filter();

// Line formats, without the line end.
// "   3.014159265s": whole seconds right-aligned in four, nine fraction digits.
std::string format_elapsed_stamp(std::chrono::nanoseconds elapsed);
// The UTC stamp and the level, shared with the console program.
using log::format_level;
using log::format_utc_stamp;
// Coloured: stamp, level, target, ": ", message.
std::string format_console_line(const log::Record& record, std::chrono::nanoseconds elapsed);
std::string format_file_line(const log::Record& record);

} // namespace vorma::app

// Boot timing marks: named points of the start, each logged once as how long
// after the process's creation it was reached, on one time base for the native
// side and the front end. Only the first 200 marks of a process are logged.
//
//   boot_mark_phase("app_built");                     // native code
//   boot_mark(window_label, "first_frame", at_ms);   // marks sent by a page (perf_mark)
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/commands/command_context.h"

namespace vorma::app::boot {

// The source of every mark recorded by native code; no window uses this label.
inline constexpr std::string_view kNativeMarkSource = "native";
inline constexpr std::uint32_t kBootMarkBudget = 200;

// Wall-clock milliseconds since 1970 with sub-millisecond precision; 0 before 1970.
double boot_now_ms();

// Logs "[PERF] src=… mark=… t=…ms" with the time since the process started,
// while the process's mark budget lasts. Never fails.
void boot_mark(std::string_view source, std::string_view name, double at_ms);
// A native mark at the current time.
void boot_mark_phase(std::string_view name);
// Fixes the process start time now, unless a mark has already fixed it.
void fix_process_start_time();

// The process's creation time as the operating system reports it, in
// milliseconds since 1970; nothing when it cannot tell.
std::optional<double> process_start_ms_from_os();
// The start time field (clock ticks after boot) of a /proc/<pid>/stat text.
std::optional<std::uint64_t> parse_stat_start_ticks(std::string_view stat);

// The marks' state: the budget counter and the start time, fixed once. The
// functions above use one process-wide instance.
class BootMarks {
public:
  using StartSource = std::function<std::optional<double>()>;
  using Clock = std::function<double()>;

  explicit BootMarks(StartSource start_source = process_start_ms_from_os, Clock now = boot_now_ms,
                     std::uint32_t budget = kBootMarkBudget);

  // The start time, fixing it on first use: the OS's value, else the time now.
  double start_ms();
  void mark(std::string_view source, std::string_view name, double at_ms);

private:
  StartSource start_source_;
  Clock now_;
  const std::uint32_t budget_;
  std::atomic<std::uint64_t> count_{0};
  std::once_flag start_once_;
  double start_ms_ = 0;
};

// Keeps ASCII letters, digits and "_" of a mark name, at most 40 of them.
std::string clean_mark_name(std::string_view name);

// {name, atEpochMs}: a mark sent by the calling window's page, its name cleaned.
CommandResult perf_mark_command(CommandContext& call);

} // namespace vorma::app::boot

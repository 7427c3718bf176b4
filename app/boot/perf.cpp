/*
 * Logs named points of the start as milliseconds since the process was created. The kernel gives
 * that creation time in clock ticks after boot, so it is added to the wall-clock time of boot to
 * share a time base with the marks. One process-wide `BootMarks` fixes the start once and counts
 * the marks against a budget. Native code marks the present moment, while a page sends its own
 * time through the command.
 */
#include "app/boot/perf.h"

#include <time.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "vorma-core/clock.h"
#include "vorma-core/log.h"

namespace vorma::app::boot {

namespace {
constexpr std::string_view kTarget = "vorma_app::boot_perf";

// A file that cannot be opened reads as an empty string, which the callers' parsing turns into no
// value.
std::string read_text(const char* path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

double to_ms(const timespec& t) {
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The wall-clock time of boot, in ms since 1970. The boot clock counts time
// asleep, as the kernel's process start times do; /proc/stat's btime is kept
// only as a fall-back, as it is rounded to whole seconds.
std::optional<double> boot_epoch_ms() {
  timespec real{}, boot{};
  if (clock_gettime(CLOCK_REALTIME, &real) == 0 && clock_gettime(CLOCK_BOOTTIME, &boot) == 0)
    return to_ms(real) - to_ms(boot);
  std::istringstream stat(read_text("/proc/stat"));
  std::string key;
  while (stat >> key) {
    if (key == "btime") {
      double seconds = 0;
      if (stat >> seconds) return seconds * 1000.0;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

BootMarks& process_marks() {
  static BootMarks marks;
  return marks;
}
} // namespace

double boot_now_ms() { return now_epoch_ms(); }

std::optional<std::uint64_t> parse_stat_start_ticks(std::string_view stat) {
  // The command name in parentheses may itself hold spaces and parentheses:
  // the fields that follow start after the last ')'. Field 3 comes first there.
  const auto close = stat.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view rest = stat.substr(close + 1);
  constexpr int kStartTimeField = 22;
  // The process id and the name, fields 1 and 2, are already behind. The counter is raised before
  // each comparison, so the first token is field 3 and the start time is the 20th token.
  int field = 2;
  while (!rest.empty()) {
    const auto begin = rest.find_first_not_of(" \n");
    if (begin == std::string_view::npos) break;
    rest.remove_prefix(begin);
    const auto end = rest.find_first_of(" \n");
    const std::string_view token = rest.substr(0, end);
    if (++field == kStartTimeField) {
      std::uint64_t ticks = 0;
      const auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), ticks);
      // The whole token has to be a number that fits: "12x" or an overflowing value gives nothing,
      // not a partial result.
      if (ec != std::errc() || ptr != token.data() + token.size()) return std::nullopt;
      return ticks;
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end);
  }
  return std::nullopt;
}

std::optional<double> process_start_ms_from_os() {
  const auto ticks = parse_stat_start_ticks(read_text("/proc/self/stat"));
  const long per_second = sysconf(_SC_CLK_TCK);
  const auto boot = boot_epoch_ms();
  if (!ticks || per_second <= 0 || !boot) return std::nullopt;
  // With 100 ticks a second, 12345 ticks are 123450 ms after boot.
  return *boot + static_cast<double>(*ticks) * 1000.0 / static_cast<double>(per_second);
}

BootMarks::BootMarks(StartSource start_source, Clock now, std::uint32_t budget)
    : start_source_(std::move(start_source)), now_(std::move(now)), budget_(budget) {}

double BootMarks::start_ms() {
  // Threads marking at the same moment wait for one result and then share it. If the system gives
  // no value, times count from this first use, so the earlier it happens the closer they are to
  // the real start.
  std::call_once(start_once_, [this] {
    const auto from_os = start_source_ ? start_source_() : std::nullopt;
    start_ms_ = from_os ? *from_os : now_();
  });
  return start_ms_;
}

// `fetch_add` returns the count before the call, so a budget of 200 lets through the calls that
// see 0 to 199. A mark dropped by the budget or the log level does not fix the start time.
void BootMarks::mark(std::string_view source, std::string_view name, double at_ms) {
  // The budget is spent even while info events are off.
  if (count_.fetch_add(1) >= budget_) return;
  if (!log::level_enabled(log::Level::Info)) return;
  const double elapsed = at_ms - start_ms();
  log::info(kTarget, "[PERF] src={} mark={} t={:.0f}ms", source, name, elapsed);
}

void boot_mark(std::string_view source, std::string_view name, double at_ms) {
  process_marks().mark(source, name, at_ms);
}

void boot_mark_phase(std::string_view name) { boot_mark(kNativeMarkSource, name, boot_now_ms()); }

void fix_process_start_time() { process_marks().start_ms(); }

std::string clean_mark_name(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (out.size() == 40) break;
    // `isalnum` is undefined for negative values, hence the cast. The range check drops the bytes
    // of non-ASCII letters whatever the locale: "first-frame" becomes "firstframe".
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x80 && (std::isalnum(u) || c == '_')) out.push_back(c);
  }
  return out;
}

CommandResult perf_mark_command(CommandContext& call) {
  // Both arguments are read before marking, so a malformed call returns its error without using up
  // budget.
  VORMA_ASSIGN_OR_RETURN(auto name, call.arg<std::string>("name"));
  VORMA_ASSIGN_OR_RETURN(auto at, call.arg<double>("atEpochMs"));
  boot_mark(call.window_label(), clean_mark_name(name), at);
  return Json(nullptr);
}

} // namespace vorma::app::boot

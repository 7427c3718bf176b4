// The launch stamp and the load context: whether this is the first launch
// since the machine started, how long it has been up and how much memory is
// free, printed beside the engine's model load time. The stamp file
// "last-launch" in the data directory remembers the previous launch across
// processes; it is renewed at the first capture in a process.
//
//   LoadContext context = capture_load_context();
//   log::info(target, "[TIMING] ... complete in {} {}", elapsed, context.text());
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vorma::app {

inline constexpr std::string_view kLaunchStampFile = "last-launch";

struct LoadContext {
  std::uint64_t uptime_s = 0;
  std::uint64_t free_mem_mb = 0;
  bool first_since_boot = true;

  // "uptime_s={} first_since_boot={yes|no} free_mem_mb={}".
  std::string text() const;
};

// Whole seconds since 1970-01-01 UTC, truncated; 0 for earlier times.
std::uint64_t unix_time_seconds(std::chrono::system_clock::time_point now);
std::uint64_t unix_time_seconds();

// A stamp's seconds: white space around them ignored, one leading "+"
// accepted; anything else (a sign, letters, nothing, an overflow) is nothing.
std::optional<std::uint64_t> parse_launch_stamp(std::string_view text);

// Reads the stamp in `data_dir` and replaces it with `now`; the value read
// (or nothing). Without a data directory nothing is read or written. A failed
// write is logged at debug level and does not change the value read.
std::optional<std::uint64_t>
read_and_renew_launch_stamp(const std::optional<std::filesystem::path>& data_dir,
                            std::uint64_t now);

// The previous launch, worked out by the first call in the process (which
// also renews the stamp); every later call returns the same value.
std::optional<std::uint64_t> previous_launch_secs();

// The context for these figures: the machine booted at `now - uptime_s`
// (never below 0); the first launch since boot when no previous launch is
// known or it lies before the boot.
LoadContext load_context_from(std::optional<std::uint64_t> previous, std::uint64_t now,
                              std::uint64_t uptime_s, std::uint64_t available_bytes);

// The context now, measured afresh against the process's previous launch.
LoadContext capture_load_context();

} // namespace vorma::app

/*
 * Builds the shared pieces of a log line: time stamp, padded level and colour escape.
 */
#include "vorma-core/log_format.h"

#include <ctime>

#include <fmt/core.h>

namespace vorma::log {

std::string format_utc_stamp(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // floor, unlike a truncating cast, keeps the fraction non-negative before 1970: -0.25 s becomes
  // second -1 plus 750000 microseconds.
  const auto seconds = floor<std::chrono::seconds>(time);
  const auto micros = duration_cast<microseconds>(time - seconds).count();
  const std::time_t t = system_clock::to_time_t(seconds);
  std::tm tm{};
  // gmtime_r fills the caller's tm, so threads logging at once share no static buffer.
  gmtime_r(&t, &tm);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, micros);
}

// Padding to five characters keeps the text after the level aligned.
std::string format_level(Level level) { return fmt::format("{:>5}", level_name(level)); }

std::string_view level_colour(Level level) {
  switch (level) {
  case Level::Error: return "\x1b[31m";
  case Level::Warn: return "\x1b[33m";
  case Level::Info: return "\x1b[32m";
  case Level::Debug: return "\x1b[34m";
  case Level::Trace: return "\x1b[35m";
  case Level::Off: break;
  }
  return "";
}

} // namespace vorma::log

// Pins the local time zone (`TZ`) for one test and restores the previous one.
//
//   PinnedZone zone("Europe/Berlin");
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace vorma::app::exports::testing {

// 2026-05-03 10:30:00 UTC, and the same wall-clock time in Berlin (08:30 UTC).
inline constexpr double kMay3At1030Utc = 1777804200;
inline constexpr double kMay3At1030Berlin = 1777797000;

class PinnedZone {
public:
  explicit PinnedZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) previous_ = old;
    set(zone);
  }
  ~PinnedZone() { set(previous_ ? previous_->c_str() : nullptr); }
  PinnedZone(const PinnedZone&) = delete;
  PinnedZone& operator=(const PinnedZone&) = delete;

private:
  static void set(const char* zone) {
    if (zone)
      ::setenv("TZ", zone, 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
  std::optional<std::string> previous_;
};

} // namespace vorma::app::exports::testing

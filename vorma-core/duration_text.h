// Durations in their short log form: the largest unit of s, ms, µs or ns in
// which the value is at least 1, with every significant fractional digit and
// no trailing zeros ("12.345ms", "1.2ms", "2s", "850ns").
//
//   log::debug(target, "[TIMING] fetch_library_meetings: lock {}", duration_text(lock));
#pragma once

#include <chrono>
#include <string>

namespace vorma {

std::string duration_text(std::chrono::nanoseconds duration);

} // namespace vorma

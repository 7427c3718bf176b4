// The executable a running process was started from, read from /proc.
//
//   if (auto exe = vorma::process::process_exe_path(pid)) log(*exe);
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>

namespace vorma::process {

// Paths longer than this are not reported.
inline constexpr std::size_t kMaxExePathBytes = 1024;

// The full path of the executable of process `pid`, or nothing when it cannot
// be read (no such process, no permission) or is longer than kMaxExePathBytes.
// Bytes that are not UTF-8 are replaced by U+FFFD.
std::optional<std::string> process_exe_path(pid_t pid);

} // namespace vorma::process

// Facts about the machine the program runs on: the distribution (from
// os-release), the kernel (uname), memory and swap (/proc/meminfo), the
// processor count and the time since start-up.
//
//   auto os = vorma::system::read_os_release();      // {"Debian GNU/Linux", "12", ...}
//   auto probe = vorma::system::new_system_probe();
//   vorma::system::query_memory_status(probe, true, true);  // probe.available_bytes, ...
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vorma::system {

// The distribution's own description of itself.
struct OsRelease {
  std::string name;        // NAME, such as "Debian GNU/Linux"
  std::string version_id;  // VERSION_ID, such as "12"; empty on rolling releases
  std::string pretty_name; // PRETTY_NAME, such as "Debian GNU/Linux 12 (bookworm)"
};

// Reads an os-release file's KEY=value lines (values may be quoted; a
// missing NAME reads as "Linux").
OsRelease parse_os_release(std::string_view text);
// /etc/os-release, else /usr/lib/os-release; nothing when neither can be read.
std::optional<OsRelease> read_os_release();
std::optional<OsRelease> read_os_release(const std::filesystem::path& file);

struct KernelInfo {
  std::string name;    // "Linux"
  std::string release; // "6.1.0-18-amd64"
  std::string machine; // "x86_64"
};
// The running kernel, or nothing when uname fails.
std::optional<KernelInfo> read_kernel_info();

// The machine's memory figures in bytes, filled on demand: a new probe holds
// zeros and reads nothing until asked.
struct SystemProbe {
  std::uint64_t total_bytes = 0;
  std::uint64_t available_bytes = 0;
  std::uint64_t swap_total_bytes = 0;
  std::uint64_t swap_used_bytes = 0; // total minus free, never below 0
};

// Reads /proc/meminfo's "MemTotal", "MemAvailable", "SwapTotal" and
// "SwapFree" (in kB); nothing when MemTotal is missing. A kernel without
// MemAvailable reports MemFree in its place. Products saturate at 2^64-1.
std::optional<SystemProbe> parse_meminfo(std::string_view text);
std::optional<SystemProbe> read_memory_status();

SystemProbe new_system_probe();
// Fills the physical memory figures (`memory`: both 0 when they cannot be
// read) and the swap figures (`swap`: unchanged when they cannot be read).
void query_memory_status(SystemProbe& probe, bool memory, bool swap);

// Logical processors the kernel has online; at least 1.
unsigned processor_count();

// Milliseconds since the machine started, suspended time included; nothing
// when the clock cannot be read.
std::optional<std::uint64_t> uptime_milliseconds();

// The processor architecture this program was built for: "x86_64", "aarch64", ...
std::string_view build_architecture();

} // namespace vorma::system

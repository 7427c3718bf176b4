#include "platform/system/system_info.h"

#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <limits>
#include <sstream>

namespace vorma::system {

namespace {

std::optional<std::string> read_whole(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// A value as a shell would read it: quotes removed, backslash escapes inside
// double quotes resolved.
std::string unquote(std::string_view value) {
  value = trim(value);
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    const char quote = value.front();
    value = value.substr(1, value.size() - 2);
    if (quote == '\'') return std::string(value);
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      out += value[i];
    }
    return out;
  }
  return std::string(value);
}

std::uint64_t saturating_kib(std::uint64_t kib) {
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  return kib > max / 1024 ? max : kib * 1024;
}

} // namespace

OsRelease parse_os_release(std::string_view text) {
  OsRelease release;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = trim(line.substr(0, equals));
    const std::string value = unquote(line.substr(equals + 1));
    if (key == "NAME")
      release.name = value;
    else if (key == "VERSION_ID")
      release.version_id = value;
    else if (key == "PRETTY_NAME")
      release.pretty_name = value;
  }
  if (release.name.empty()) release.name = "Linux";
  return release;
}

std::optional<OsRelease> read_os_release(const std::filesystem::path& file) {
  auto text = read_whole(file);
  if (!text) return std::nullopt;
  return parse_os_release(*text);
}

std::optional<OsRelease> read_os_release() {
  if (auto release = read_os_release("/etc/os-release")) return release;
  return read_os_release("/usr/lib/os-release");
}

std::optional<KernelInfo> read_kernel_info() {
  utsname names{};
  if (::uname(&names) != 0) return std::nullopt;
  return KernelInfo{names.sysname, names.release, names.machine};
}

std::optional<SystemProbe> parse_meminfo(std::string_view text) {
  std::optional<std::uint64_t> total, available, free, swap_total, swap_free;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, colon);
    const std::string_view rest = trim(line.substr(colon + 1));
    std::uint64_t kib = 0;
    const auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), kib);
    if (ec != std::errc() || ptr == rest.data()) continue;
    if (key == "MemTotal")
      total = kib;
    else if (key == "MemAvailable")
      available = kib;
    else if (key == "MemFree")
      free = kib;
    else if (key == "SwapTotal")
      swap_total = kib;
    else if (key == "SwapFree")
      swap_free = kib;
  }
  if (!total) return std::nullopt;
  SystemProbe status;
  status.total_bytes = saturating_kib(*total);
  status.available_bytes = saturating_kib(available.value_or(free.value_or(0)));
  status.swap_total_bytes = saturating_kib(swap_total.value_or(0));
  const std::uint64_t swap_free_kib = swap_free.value_or(swap_total.value_or(0));
  status.swap_used_bytes =
      saturating_kib(swap_total.value_or(0) > swap_free_kib ? *swap_total - swap_free_kib : 0);
  return status;
}

std::optional<SystemProbe> read_memory_status() {
  auto text = read_whole("/proc/meminfo");
  if (!text) return std::nullopt;
  return parse_meminfo(*text);
}

SystemProbe new_system_probe() { return {}; }

void query_memory_status(SystemProbe& probe, bool memory, bool swap) {
  const auto read = read_memory_status();
  if (memory) {
    probe.total_bytes = read ? read->total_bytes : 0;
    probe.available_bytes = read ? read->available_bytes : 0;
  }
  if (swap && read) {
    probe.swap_total_bytes = read->swap_total_bytes;
    probe.swap_used_bytes = read->swap_used_bytes;
  }
}

unsigned processor_count() {
  const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
  return count < 1 ? 1u : static_cast<unsigned>(count);
}

std::optional<std::uint64_t> uptime_milliseconds() {
  timespec now{};
  if (::clock_gettime(CLOCK_BOOTTIME, &now) != 0 || now.tv_sec < 0) return std::nullopt;
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}

std::string_view build_architecture() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "x86";
#elif defined(__arm__)
  return "arm";
#elif defined(__riscv) && __riscv_xlen == 64
  return "riscv64";
#else
  return "unknown";
#endif
}

} // namespace vorma::system

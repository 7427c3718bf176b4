#include "app/frame/launch_stamp.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

#include <fmt/core.h>

#include "app/frame/data_dir.h"

#include "platform/system/system_info.h"
#include "vorma-core/log.h"

namespace vorma::app {

namespace {

constexpr std::string_view kTarget = "vorma_app::load_context";

// A path as a quoted literal, the way debug output prints one.
std::string quoted(const std::filesystem::path& path) {
  std::string out = "\"";
  for (char c : path.string()) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::optional<std::string> read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

// Replaces the file's contents; the error is the system's text.
std::optional<std::string> write_text(const std::filesystem::path& file, std::string_view text) {
  errno = 0;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) return std::string(std::strerror(errno != 0 ? errno : EIO));
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  if (!out) return std::string(std::strerror(errno != 0 ? errno : EIO));
  return std::nullopt;
}

} // namespace

std::string LoadContext::text() const {
  return fmt::format("uptime_s={} first_since_boot={} free_mem_mb={}", uptime_s,
                     first_since_boot ? "yes" : "no", free_mem_mb);
}

std::uint64_t unix_time_seconds(std::chrono::system_clock::time_point now) {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

std::uint64_t unix_time_seconds() { return unix_time_seconds(std::chrono::system_clock::now()); }

std::optional<std::uint64_t> parse_launch_stamp(std::string_view text) {
  constexpr std::string_view space = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(space) - first + 1);
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::uint64_t>
read_and_renew_launch_stamp(const std::optional<std::filesystem::path>& data_dir,
                            std::uint64_t now) {
  if (!data_dir) return std::nullopt;
  const auto file = *data_dir / kLaunchStampFile;
  std::optional<std::uint64_t> previous;
  if (auto text = read_text(file)) previous = parse_launch_stamp(*text);
  // A small stamp that nothing else depends on: a torn write only costs one
  // "first since boot" that should not have been.
  if (auto error = write_text(file, std::to_string(now)))
    log::debug(kTarget, "launch stamp not written: path={} err={}", quoted(file), *error);
  return previous;
}

std::optional<std::uint64_t> previous_launch_secs() {
  // Process-wide: every capture in a run compares against the same launch.
  static const std::optional<std::uint64_t> previous = [] {
    return read_and_renew_launch_stamp(app_data_dir(), unix_time_seconds());
  }();
  return previous;
}

LoadContext load_context_from(std::optional<std::uint64_t> previous, std::uint64_t now,
                              std::uint64_t uptime_s, std::uint64_t available_bytes) {
  const std::uint64_t boot = now > uptime_s ? now - uptime_s : 0;
  return LoadContext{.uptime_s = uptime_s,
                     .free_mem_mb = available_bytes >> 20,
                     .first_since_boot = !previous || *previous < boot};
}

LoadContext capture_load_context() {
  const auto previous = previous_launch_secs();
  auto probe = system::new_system_probe();
  system::query_memory_status(probe, true, true);
  const std::uint64_t now = unix_time_seconds();
  const std::uint64_t uptime_s = system::uptime_milliseconds().value_or(0) / 1000;
  return load_context_from(previous, now, uptime_s, probe.available_bytes);
}

} // namespace vorma::app

/*
 * Trims the system's host name, drops its network endings and falls back to a fixed name when
 * nothing is left or the name cannot be read.
 */
#include "app/sync/naming/device_name.h"

#include <unistd.h>

#include <array>
#include <climits>

#include "vorma-core/ascii.h"

namespace vorma::app::sync {

namespace {

constexpr std::string_view kFallback = "My computer";

void strip_suffix(std::string& text, std::string_view suffix) {
  while (text.ends_with(suffix))
    text.resize(text.size() - suffix.size());
}

} // namespace

std::string device_name_from_host(std::optional<std::string_view> host) {
  if (!host) return std::string(kFallback);
  std::string name(trim_ascii_space(*host));
  strip_suffix(name, ".local");
  // This pass runs second, so "box.lan.local" loses both endings while "box.local.lan" keeps
  // ".local".
  strip_suffix(name, ".lan");
  if (trim_ascii_space(name).empty()) return std::string(kFallback);
  return name;
}

const std::string& device_name() {
  static const std::string name = [] {
    std::array<char, HOST_NAME_MAX + 1> buffer{};
    if (::gethostname(buffer.data(), buffer.size()) != 0)
      return device_name_from_host(std::nullopt);
    // A name that gethostname cut short may lack its terminator, and the view below stops at one.
    buffer.back() = '\0';
    return device_name_from_host(std::string_view(buffer.data()));
  }();
  return name;
}

} // namespace vorma::app::sync

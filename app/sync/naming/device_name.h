// The name under which this computer introduces itself to its other
// devices: its host name without ".local" or ".lan" at the end, or
// "My computer". Computed once per process.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorma::app::sync {

const std::string& device_name();

// The rule over a host name as read (none: it could not be read).
std::string device_name_from_host(std::optional<std::string_view> host);

} // namespace vorma::app::sync

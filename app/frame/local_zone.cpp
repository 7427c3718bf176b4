#include "app/frame/local_zone.h"

#include <cstdlib>
#include <exception>
#include <string_view>

#include <date/tz.h>

namespace vorma::app {
namespace {

const date::time_zone* try_locate(std::string_view name) {
  try {
    return date::locate_zone(name);
  } catch (const std::exception&) {
    return nullptr; // not a zone name (a POSIX rule such as "UTC0")
  }
}

} // namespace

const date::time_zone* local_time_zone() {
  if (const char* tz = std::getenv("TZ"); tz && *tz) {
    std::string_view name = tz;
    if (name.front() == ':') name.remove_prefix(1);
    if (const auto* zone = try_locate(name)) return zone;
  }
  try {
    return date::current_zone();
  } catch (const std::exception&) {
    return try_locate("UTC");
  }
}

} // namespace vorma::app

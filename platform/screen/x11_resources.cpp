/*
 * Turns the server's resource text into one scale factor. The text becomes a temporary Xrm
 * database, the Xft.dpi entry is looked up in it, and parse_dpi decides whether the value counts.
 * A step that yields nothing leaves the scale at 1.0, so callers need no error path.
 */
#include "platform/screen/x11_resources.h"

#include <X11/Xlib.h>
#include <X11/Xresource.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>

namespace vorma::screen {

namespace {

std::optional<double> parse_dpi(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must use up the whole text, so "96abc" is refused rather than read as 96.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (!std::isfinite(value) || value <= 0) return std::nullopt;
  return value;
}

} // namespace

double scale_from_resources(const char* resource_manager) {
  if (resource_manager == nullptr) return 1.0;
  static std::once_flag xrm_ready;
  std::call_once(xrm_ready, [] { XrmInitialize(); });
  // The resource manager resolves wildcards ("*dpi", "Xft*dpi") as xrdb users expect.
  XrmDatabase database = XrmGetStringDatabase(resource_manager);
  if (database == nullptr) return 1.0;
  char* type = nullptr;
  XrmValue value{};
  double scale = 1.0;
  if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr != nullptr) {
    // value.addr points into the database, so the text is parsed before XrmDestroyDatabase.
    // strnlen drops the terminating NUL that the size includes, which parse_dpi would refuse as a
    // trailing character.
    const std::string_view text(value.addr, ::strnlen(value.addr, value.size));
    if (auto dpi = parse_dpi(text)) scale = *dpi / 96.0;
  }
  XrmDestroyDatabase(database);
  return scale;
}

} // namespace vorma::screen

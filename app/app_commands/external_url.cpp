#include "app/app_commands/external_url.h"

#include <algorithm>
#include <array>
#include <string>

#include "platform/shell/opener.h"

namespace vorma::app::app_commands {

namespace {

constexpr std::array<std::string_view, 5> kAllowedSchemes = {"http", "https", "mailto", "tel",
                                                             "x-apple.systempreferences"};

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == y; });
}

} // namespace

bool external_url_allowed(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view scheme = url.substr(0, colon);
  return std::any_of(kAllowedSchemes.begin(), kAllowedSchemes.end(), [&](std::string_view allowed) {
    return equals_ignoring_ascii_case(scheme, allowed);
  });
}

CommandResult open_external_url_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto url, call.arg<std::string>("url"));
  if (!external_url_allowed(url)) return fail("refusing to open {}", url);
  auto opener = call.app().managed<shell::Opener>();
  if (!opener) return fail("Failed to open {}: no opener is registered", url);
  // The whole url, as the user's handler for its scheme receives it.
  VORMA_TRY(opener->open_url(url));
  return Json(nullptr);
}

} // namespace vorma::app::app_commands

// Which conferencing service a join link belongs to, by its host (and, for
// Slack huddles, its path). Pure; never fails.
//
//   detect_meeting_url("https://acme.zoom.us/j/123")       // "zoom"
//   is_conferencing_provider("teams")                       // true
//   conferencing_provider_label(meeting.meeting_url, meeting.detected_app)   // "Zoom"
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorma::app::calendar {

// The provider ids, the same texts calendar events and `calendar.visibility`
// carry: "meet", "zoom", "teams", "whereby", "jitsi", "webex", "slack".
std::span<const std::string_view> conferencing_provider_ids();

// Whether `id` is exactly one of the provider ids.
bool is_conferencing_provider(std::string_view id);

// The provider of an http(s) link whose host is a service's domain or one of
// its subdomains; nothing for any other text. The scheme must be lower case;
// the host is compared case-insensitively; user information and a port are
// ignored.
std::optional<std::string_view> detect_meeting_url(std::string_view link);

// The display label of the link's provider ("Google Meet", "Zoom", "Teams",
// ...) when the link is present and recognised; otherwise `fallback` as given.
std::optional<std::string> conferencing_provider_label(const std::optional<std::string>& link,
                                                       std::optional<std::string> fallback);

} // namespace vorma::app::calendar

// Plain text out of the HTML a calendar service puts in an event's
// description, and the event's instants out of RFC 3339 text. Malformed input
// never fails: a tag that does not parse stays as text, a reference that does
// not decode stays as written.
//
//   std::string text = html_to_text("<p>Agenda</p><ul><li>One</li></ul>");  // "Agenda\n- One"
//   std::optional<double> start = rfc3339_seconds("2025-03-04T09:30:00+01:00");
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorma::app::calendar {

// `text` with the character references "&lt;", "&gt;", "&amp;", "&quot;",
// "&apos;", "&nbsp;" (an ordinary space) and "&#65;" / "&#x41;" replaced, in
// one pass; anything else after "&" stays as written.
std::string decode_html_entities(std::string_view text);

// The text of `html`: tags dropped, line breaks for block elements, "- " before
// list items, a link's address after its text when the text does not show it,
// white space at line ends removed and runs of blank lines shrunk to one.
std::string html_to_text(std::string_view html);

// The instant of an RFC 3339 date-time with its offset, as seconds since the
// Unix epoch with the fraction cut to whole microseconds; none for any other text.
std::optional<double> rfc3339_seconds(std::string_view text);

} // namespace vorma::app::calendar

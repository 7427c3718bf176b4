// An event description as the library keeps it: plain text with LF line ends,
// trimmed, at most 20,000 characters.
//
//   meeting.calendar_description = normalize_description(event.body);   // none when blank
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vorma::app::calendar {

// Characters (Unicode scalar values) a stored description keeps.
inline constexpr std::size_t kDescriptionCharLimit = 20000;

// CR LF becomes LF, Unicode white space is trimmed from both ends, and the
// text is cut after `kDescriptionCharLimit` characters on a character
// boundary. None when nothing is left.
std::optional<std::string> normalize_description(std::string_view text);

} // namespace vorma::app::calendar

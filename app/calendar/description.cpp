/*
 * Brings text to its stored form in a fixed order: line ends, trim, cut. Trimming first keeps
 * outer white space from using up the limit, though the cut itself may leave white space at the
 * end.
 */
#include "app/calendar/description.h"

#include "app/text/unicode.h"

namespace vorma::app::calendar {

std::optional<std::string> normalize_description(std::string_view text) {
  std::string unified;
  unified.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Skips only a CR directly before an LF; the LF is copied on the next turn.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    unified += text[i];
  }
  const std::string_view kept =
      text::unicode_prefix(text::unicode_trim(unified), kDescriptionCharLimit);
  if (kept.empty()) return std::nullopt;
  return std::string(kept);
}

} // namespace vorma::app::calendar

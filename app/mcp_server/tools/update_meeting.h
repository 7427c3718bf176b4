// The meeting update tool (update-meeting) and the chapter-time reader the
// write tools share: a time from the start of a meeting as a client writes it,
// "M:SS" (minutes unbounded) or "H:MM:SS".
//
//   parse_chapter_time(" 75:00 ")   // 4500
//   parse_chapter_time("1:60")      // none
//
// The tool's entry is `update_meeting_entry` (tool_entries.h).
#pragma once

#include <optional>
#include <string_view>

namespace vorma::app::mcp_server {

// Seconds from the start of the meeting, or none: the trimmed text split on
// ':' into two (M:SS) or three (H:MM:SS) unsigned 32-bit decimal pieces (an
// optional leading "+", digits only), minutes and seconds below 60 where they
// are not the first piece, the total within 32 bits unsigned.
std::optional<double> parse_chapter_time(std::string_view text);

} // namespace vorma::app::mcp_server

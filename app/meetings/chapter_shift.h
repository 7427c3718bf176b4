// Chapter lists moved between meetings' clocks: a meeting's stored chapters
// read as start seconds in order, and the "HH:MM:SS" form the moved chapters
// are written in. Used by the meeting split and the meeting merge.
//
//   auto loaded = load_timed_chapters(conn, meeting_id);   // nothing: no usable list
//   for (auto& c : (*loaded)->chapters) c.timestamp = format_chapter_time(c.seconds + offset);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/content/chapters.h"
#include "app/content/summaries.h"
#include "vorma-core/error.h"

namespace vorma::app::database {
class Connection;
}

namespace vorma::app::meetings {

// Whole seconds as "HH:MM:SS", each part at least two digits: the floor of
// `seconds`, a negative or non-finite value taken as 0.
std::string format_chapter_time(double seconds);

// A chapter time in any form a person writes it: the trimmed text split on
// ':' into two (M:SS) or three (H:MM:SS) unsigned 32-bit decimal pieces (an
// optional leading "+", digits only), minutes and seconds below 60 where they
// are not the first piece, the total within 32 bits unsigned. "HH:MM:SS" is
// one of these forms.
std::optional<std::uint32_t> read_chapter_clock(std::string_view text);

// A meeting's newest chapters row as read for moving it.
struct TimedChapterList {
  std::vector<content::ChapterRecord> stored;  // as stored, in stored order
  std::vector<content::TimedChapter> chapters; // the ones whose time reads, by start (stable)
  // The ones whose time does not read, in stored order: they have no place on
  // a clock, but they are the user's and are carried along unchanged.
  std::vector<content::ChapterRecord> untimed;
  std::optional<content::ChapterProvenance> provenance; // present when the row names a profile
};

// The meeting's newest 'chapters' row on the caller's connection; nothing when
// there is none or its content is not a chapter list. Failure: "Failed to
// fetch chapters for {id}: {}".
Result<std::optional<TimedChapterList>> load_timed_chapters(database::Connection& conn,
                                                            std::string_view meeting_id);

} // namespace vorma::app::meetings

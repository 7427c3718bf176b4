// Chapter lists moved between meetings' clocks: a meeting's stored chapters
// read as start seconds in order, and the "HH:MM:SS" form the moved chapters
// are written in. Used by the meeting split and the meeting merge.
//
//   auto loaded = load_timed_chapters(conn, meeting_id);   // nothing: no usable list
//   for (auto& c : (*loaded)->chapters) c.timestamp = format_chapter_time(c.seconds + offset);
#pragma once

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

// A meeting's newest chapters row as read for moving it.
struct TimedChapterList {
  std::vector<content::ChapterRecord> stored;  // as stored, in stored order
  std::vector<content::TimedChapter> chapters; // the ones whose timestamp parses, by start (stable)
  std::optional<content::ChapterProvenance> provenance; // present when the row names a profile
};

// The meeting's newest 'chapters' row on the caller's connection; nothing when
// there is none or its content is not a chapter list. Failure: "Failed to
// fetch chapters for {id}: {}".
Result<std::optional<TimedChapterList>> load_timed_chapters(database::Connection& conn,
                                                            std::string_view meeting_id);

} // namespace vorma::app::meetings

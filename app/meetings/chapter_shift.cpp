#include "app/meetings/chapter_shift.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <fmt/core.h>

namespace vorma::app::meetings {

std::string format_chapter_time(double seconds) {
  const double floored = std::isfinite(seconds) && seconds > 0 ? std::floor(seconds) : 0.0;
  // Beyond any recording's length; keeps the conversion below defined.
  const auto total = static_cast<std::uint64_t>(std::min(floored, 1e15));
  return fmt::format("{:02}:{:02}:{:02}", total / 3600, total / 60 % 60, total % 60);
}

Result<std::optional<TimedChapterList>> load_timed_chapters(database::Connection& conn,
                                                            std::string_view meeting_id) {
  VORMA_ASSIGN_OR_RETURN(auto row, content::latest_summary_of_kind(conn, meeting_id, "chapters"));
  if (!row) return std::optional<TimedChapterList>();
  auto stored = content::deserialize_chapters(row->content);
  if (!stored) return std::optional<TimedChapterList>();

  TimedChapterList list;
  list.stored = std::move(*stored);
  for (const auto& chapter : list.stored)
    if (auto timed = content::chapter_with_seconds(chapter)) list.chapters.push_back(*timed);
  std::stable_sort(list.chapters.begin(), list.chapters.end(),
                   [](const auto& a, const auto& b) { return a.seconds < b.seconds; });
  if (row->generated_by_profile_id)
    list.provenance = content::ChapterProvenance{*row->generated_by_profile_id,
                                                 row->generated_by_profile_name.value_or("")};
  return std::optional<TimedChapterList>(std::move(list));
}

} // namespace vorma::app::meetings

#include "app/meetings/chapter_shift.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/core.h>

#include "app/text/unicode.h"

namespace vorma::app::meetings {

std::string format_chapter_time(double seconds) {
  const double floored = std::isfinite(seconds) && seconds > 0 ? std::floor(seconds) : 0.0;
  // Beyond any recording's length; keeps the conversion below defined.
  const auto total = static_cast<std::uint64_t>(std::min(floored, 1e15));
  return fmt::format("{:02}:{:02}:{:02}", total / 3600, total / 60 % 60, total % 60);
}

std::optional<std::uint32_t> read_chapter_clock(std::string_view text) {
  const std::string_view trimmed = text::unicode_trim(text);
  std::vector<std::uint32_t> pieces;
  for (std::size_t start = 0;;) {
    const std::size_t colon = trimmed.find(':', start);
    std::string_view piece = trimmed.substr(start, colon - start);
    if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
    if (piece.empty()) return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (error != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
    pieces.push_back(value);
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  std::uint64_t total = 0;
  if (pieces.size() == 2) {
    if (pieces[1] > 59) return std::nullopt;
    total = std::uint64_t{pieces[0]} * 60 + pieces[1];
  } else if (pieces.size() == 3) {
    if (pieces[1] > 59 || pieces[2] > 59) return std::nullopt;
    total = std::uint64_t{pieces[0]} * 3600 + pieces[1] * 60 + pieces[2];
  } else {
    return std::nullopt;
  }
  if (total > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(total);
}

Result<std::optional<TimedChapterList>> load_timed_chapters(database::Connection& conn,
                                                            std::string_view meeting_id) {
  VORMA_ASSIGN_OR_RETURN(auto row, content::latest_summary_of_kind(conn, meeting_id, "chapters"));
  if (!row) return std::optional<TimedChapterList>();
  auto stored = content::deserialize_chapters(row->content);
  if (!stored) return std::optional<TimedChapterList>();

  TimedChapterList list;
  list.stored = std::move(*stored);
  // Any written form counts, so an "m:ss" chapter keeps its place on the clock.
  for (const auto& chapter : list.stored) {
    if (auto seconds = read_chapter_clock(chapter.timestamp))
      list.chapters.push_back({*seconds, chapter.timestamp, chapter.title});
    else
      list.untimed.push_back(chapter);
  }
  std::stable_sort(list.chapters.begin(), list.chapters.end(),
                   [](const auto& a, const auto& b) { return a.seconds < b.seconds; });
  if (row->generated_by_profile_id)
    list.provenance = content::ChapterProvenance{*row->generated_by_profile_id,
                                                 row->generated_by_profile_name.value_or("")};
  return std::optional<TimedChapterList>(std::move(list));
}

} // namespace vorma::app::meetings

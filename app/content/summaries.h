// A meeting's written summaries and its chapter list in the `summary` table:
// each summary run adds a "notes" row (the newest one is shown and edited),
// and one "chapters" row per meeting is updated in place. Also the chapter
// time-stamp rule and the chapter order.
//
//   auto latest = list_summaries(pool, meeting_id);       // the newest "notes" row
//   auto outcome = save_chapters(pool, meeting_id, chapters, provenance);
//   if (outcome && *outcome == ChapterSaveOutcome::Kept) log_kept(meeting_id);
//
// Every function blocks: run it on the blocking pool. Writes take the writer,
// reads a reader.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/content/chapters.h"
#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::content {

// A "notes" row of `summary`.
struct Summary {
  std::string id;
  std::string meeting_id;
  std::string kind;
  std::string content; // Markdown
  double created_at = 0;
  std::optional<std::string> generated_by_profile_id;
  std::optional<std::string> generated_by_profile_name;
  std::optional<std::string> generated_by_prompt_id;
  std::optional<std::string> generated_by_prompt_name;
  bool cut_off = false; // the model ran out of room and the summary was kept incomplete

  bool operator==(const Summary&) const = default;
};

// On a reader: the meeting's newest "notes" row, or nothing. Failure:
// "Failed to fetch latest notes summary for {id}: {}".
Result<std::optional<Summary>> list_summaries(database::DbPool& pool, std::string_view meeting_id);

// Adds the row as given (`cut_off` false stored as NULL); earlier rows stay.
// Failure: "Failed to insert summary {id}: {}".
Status insert_summary(database::DbPool& pool, const Summary& summary);

// Sets the content of the newest "notes" row and clears its cut-off mark;
// provenance and createdAt stay. Failures: "No summary found for meeting
// {id}", "Failed to update summary content for {id}: {}".
Status update_summary_content(database::DbPool& pool, std::string_view meeting_id,
                              std::string_view content);

// On a reader: the meeting's chapters; nothing without a row, and nothing
// (with a warning) when the stored content is not a chapter list. Failure:
// the row read's text only.
Result<std::optional<std::vector<ChapterRecord>>> fetch_chapters(database::DbPool& pool,
                                                                 std::string_view meeting_id);

enum class ChapterSaveOutcome {
  Written,  // the meeting had no chapters row
  Replaced, // a stamped row, or one whose content did not parse, was overwritten
  Kept,     // the user's own readable chapters were left alone; nothing written
};

// The automatic run's write, in one writer transaction so that the keep check
// and the write see the same row. Failures: "Failed to begin chapters tx for
// {id}: {}", the row read's text, the write's texts, "Failed to commit
// chapters for {id}: {}"; nothing changes on any of them.
Result<ChapterSaveOutcome> save_chapters(database::DbPool& pool, std::string_view meeting_id,
                                         const std::vector<ChapterRecord>& chapters,
                                         const std::optional<ChapterProvenance>& provenance);

// Overwrites the chapters with the given provenance, without the keep check
// (a regeneration the user asked for). Failures: the write's texts.
Status replace_chapters(database::DbPool& pool, std::string_view meeting_id,
                        const std::vector<ChapterRecord>& chapters,
                        const std::optional<ChapterProvenance>& provenance);

// The user's own edit: stored without provenance, so later automatic runs
// keep it. Failures: the write's texts.
Status save_edited_chapters(database::DbPool& pool, std::string_view meeting_id,
                            const std::vector<ChapterRecord>& chapters);

// "HH:MM:SS" exactly (two digits each, minutes and seconds below 60) as
// seconds; nothing for any other text. Not trimmed.
std::optional<std::uint32_t> parse_chapter_timestamp(std::string_view text);

// One chapter of a model's structured answer: an object whose "timestamp"
// (trimmed) parses and whose "title" (trimmed) is not empty; nothing otherwise.
std::optional<ChapterRecord> chapter_from_json(const Json& value);

// A chapter with its start in seconds.
struct TimedChapter {
  std::uint32_t seconds = 0;
  std::string timestamp;
  std::string title;

  bool operator==(const TimedChapter&) const = default;
};

// Nothing when the timestamp does not parse.
std::optional<TimedChapter> chapter_with_seconds(const ChapterRecord& chapter);

// Stable sort by start; a timestamp that does not parse counts as 0 seconds.
void sort_chapters(std::vector<ChapterRecord>& chapters);

} // namespace vorma::app::content

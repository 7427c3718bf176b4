// A meeting's chapter list: its record, its stored JSON form (an array of
// {"timestamp":"HH:MM:SS","title":...} written without spaces) and the one
// write path of the meeting's 'chapters' summary row.
//
//   auto row = latest_summary_of_kind(conn, meeting_id, "chapters");
//   if (row && *row) auto chapters = deserialize_chapters((*row)->content);
//   write_chapters_row(conn, meeting_id, edited, std::nullopt);   // the user's own edit
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-core/error.h"

namespace vorma::app::database {
class Connection;
}

namespace vorma::app::content {

// One chapter: where it starts ("HH:MM:SS" from the start of the recording)
// and its title.
struct ChapterRecord {
  std::string timestamp;
  std::string title;

  bool operator==(const ChapterRecord&) const = default;
};

// The language-model profile that wrote a chapter list. A row without one is
// "unstamped": the user's own chapters.
struct ChapterProvenance {
  std::string profile_id;
  std::string profile_name;
};

// The newest summary row of one kind, as the chapter code needs it.
struct LatestSummary {
  std::string content;
  std::optional<std::string> generated_by_profile_id;
  std::optional<std::string> generated_by_profile_name;
};

// The meeting's newest `summary` row of `kind` (by createdAt) on the caller's
// connection; nothing when there is none.
// Error: "Failed to fetch {kind} for {meeting id}: {error}".
Result<std::optional<LatestSummary>> latest_summary_of_kind(database::Connection& conn,
                                                            std::string_view meeting_id,
                                                            std::string_view kind);

// The stored form: a JSON array of objects, each needing "timestamp" and
// "title" as strings (either repeated is an error); other keys are ignored.
// Gives the reader's error for anything else.
Result<std::vector<ChapterRecord>> deserialize_chapters(std::string_view text);

// The stored form of a list; fails on text that is not valid UTF-8.
Result<std::string> serialize_chapters(const std::vector<ChapterRecord>& chapters);

// Stores `chapters` as the meeting's chapter list on the caller's connection
// or open transaction: every 'chapters' row of the meeting gets the content,
// createdAt now, the provenance (NULL without one) and no prompt; when there
// is no such row, one is inserted. Errors: "Failed to serialise chapters for
// {id}: {error}", "Failed to update chapters for {id}: {error}", "Failed to
// insert chapters for {id}: {error}".
Status write_chapters_row(database::Connection& conn, std::string_view meeting_id,
                          const std::vector<ChapterRecord>& chapters,
                          const std::optional<ChapterProvenance>& provenance);

// The one order of stored chapters: a stable sort by start, then one chapter
// per second, the first of each second keeping its title; chapters whose
// timestamp does not parse follow, in their order, none dropped.
std::vector<ChapterRecord> sort_dedup_chapters(std::vector<ChapterRecord> chapters);

// A chapter list from outside (the user, a connector) made storable: entries
// with a blank title go, titles are trimmed, timestamps kept as given (one
// that is not "HH:MM:SS" is kept too: it is the user's chapter, shown as
// having no time until fixed); then `sort_dedup_chapters`.
std::vector<ChapterRecord> clean_chapters(std::vector<ChapterRecord> chapters);

} // namespace vorma::app::content

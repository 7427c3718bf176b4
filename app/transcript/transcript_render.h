// A meeting's transcript as one text: Markdown for people, or the plain
// variant for language models and outside clients, with the recognised text of
// the meeting's screenshots placed among the lines by time. The front end's
// copied transcript, the MCP reads and pages and the document export all use
// this one rendering, so its output is exact to the byte.
//
//   TranscriptOptions options;
//   options.format = "plain";
//   auto rendered = format_meeting_transcript(pool, meeting_id, options);
//   if (rendered && *rendered) clipboard = (*rendered)->text;
//
// Blocking: it holds one of the library's readers while it builds the text,
// so run it on the blocking pool. It sees only committed lines.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/screenshot/screenshots.h"
#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app::database {
class Connection;
class DbPool;
} // namespace vorma::app::database

namespace vorma::app::transcript {

// The most one page of rendered text may hold (the MCP pager asks for 4000
// words and 32768 bytes).
struct PageBudget {
  std::uint64_t max_words = 0;
  std::uint64_t max_bytes = 0;
};

struct TranscriptOptions {
  std::optional<std::string> source; // 'microphone' or 'system'; also leaves out screen text
  // "markdown" (the default) or any other text for the plain variant.
  std::optional<std::string> format;
  // Time stamps on lines and screen entries; absent means on.
  std::optional<bool> include_timestamps;
  std::optional<double> since; // createdAt strictly later; also no header
  std::optional<double> from;  // start time at or after
  std::optional<double> to;    // start time strictly before
  // Set in code only.
  std::optional<PageBudget> page_budget;
  // Screenshot id -> image reference: adds an image line for each listed one.
  std::optional<std::map<std::string, std::string>> screenshot_images;
  // Set in code only: names, lines and screen text escaped for a Markdown
  // document, so that a reader shows them as written.
  bool escape_markdown = false;
};

// Reads the six JSON keys "source", "format", "includeTimestamps", "since",
// "from", "to" from an object (missing or null: absent; other keys ignored) or
// from an array of exactly six elements in that order. Errors name the record
// as "struct TranscriptOptions".
Result<TranscriptOptions> transcript_options_from_json(const Json& json);

struct FormattedTranscript {
  std::string text;
  std::optional<double> latest_created_at; // largest createdAt among the rendered lines
  bool truncated = false;                  // the page budget cut lines off
};

// The transcript under `options` (none: Markdown with time stamps, no filter).
// Nothing when the meeting does not exist; an empty text when nothing is left
// to show. Failures: the meeting read's text, "Failed to prepare transcript
// query: {}", "Failed to query transcript segments: {}", the screenshot read's
// texts, "Failed to prepare segment start query: {}", "Failed to query segment
// starts: {}", "Failed to collect segment starts: {}". A line that cannot be
// read is logged ("Skipping malformed transcript row: {}") and left out.
Result<std::optional<FormattedTranscript>>
format_meeting_transcript(database::DbPool& pool, std::string_view meeting_id,
                          const std::optional<TranscriptOptions>& options);

// The whole transcript in the plain variant, only its text.
Result<std::optional<std::string>>
plain_transcript_text(database::DbPool& pool, std::string_view meeting_id, bool with_timestamps,
                      const std::optional<std::map<std::string, std::string>>& images = {});

// Building blocks of the rendering, exact to the character.
namespace transcript_text {
// Minutes and seconds of the start, "{:02}:{:02}", minutes not wrapped into
// hours; a negative or non-finite start is 00:00.
std::string stamp(double start_seconds);
// "5 Mar 2025, 09:07" for a meeting start in UTC.
std::string header_date(double started_at);
// `%`, `#` and `?` percent-encoded, so that a file name is one link target.
std::string image_reference(std::string_view reference);
// A createdAt in whole milliseconds, rounded up (lines of one millisecond
// share a page).
std::int64_t created_millisecond(double created_at);

struct TextCost {
  std::uint64_t words = 0;
  std::uint64_t bytes = 0;
};
// max(words, characters / 6) and UTF-8 length + 2.
TextCost text_cost(std::string_view text);
} // namespace transcript_text

} // namespace vorma::app::transcript

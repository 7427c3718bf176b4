// A stored transcript line: the `Segment` record, its row mapping, the JSON
// object the front end receives, and the reads every subsystem uses to get
// lines back (a meeting's list, one line, a meeting's line count).
//
//   auto lines = fetch_meeting_segments(pool, meeting_id, kSegmentColumnsNoEmbedding, false);
//   OrderedJson json = write_segment_list_json(*lines);
//
// The reads borrow one connection for their own length and block: run them on
// the blocking pool.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app::database {
class DbPool;
class Statement;
} // namespace vorma::app::database

namespace vorma::app::transcript {

// The select list of every segment read; its order is the positional contract
// of `segment_from_row` (0 is id, 21 is runnerUpMargin).
inline constexpr std::string_view kSegmentColumns =
    "seg.id, seg.meetingId, seg.speakerId, seg.source, seg.text, seg.startTime, seg.endTime, "
    "seg.embedding, seg.createdAt, seg.wordTimings, seg.manualAssignment, seg.important, "
    "seg.redacted, seg.assignmentKind, sp.color AS speakerColor, seg.embeddingWindowStartSec, "
    "seg.embeddingWindowLenSec, seg.embeddingAmbiguous, seg.language, seg.confidence, "
    "seg.runnerUpSpeakerId, seg.runnerUpMargin";
// The same list without the voice embeddings, for views that never look at them.
inline constexpr std::string_view kSegmentColumnsNoEmbedding =
    "seg.id, seg.meetingId, seg.speakerId, seg.source, seg.text, seg.startTime, seg.endTime, "
    "NULL AS embedding, seg.createdAt, seg.wordTimings, seg.manualAssignment, seg.important, "
    "seg.redacted, seg.assignmentKind, sp.color AS speakerColor, seg.embeddingWindowStartSec, "
    "seg.embeddingWindowLenSec, seg.embeddingAmbiguous, seg.language, seg.confidence, "
    "seg.runnerUpSpeakerId, seg.runnerUpMargin";
inline constexpr int kSegmentColumnCount = 22;
// A line without a speaker, or whose speaker row is gone, still comes back.
inline constexpr std::string_view kSegmentFrom =
    "segment seg LEFT JOIN speaker sp ON sp.id = seg.speakerId";

// The roster view's first page of lines.
inline constexpr std::int64_t kFirstPageSegments = 40;

// The closest other speaker of a voice match and how far behind it was.
struct RunnerUp {
  std::string speaker_id;
  float margin = 0;

  bool operator==(const RunnerUp&) const = default;
};

// Fields in the order of their JSON keys (`embedding` stays in memory only).
struct Segment {
  std::string id;
  std::string meeting_id;
  std::optional<std::string> speaker_id;
  std::string source; // "microphone" or "system" as stored
  std::string text;
  double start_time = 0; // seconds from the start of the recording
  double end_time = 0;
  std::optional<std::vector<std::uint8_t>> embedding; // the stored blob unchanged
  double created_at = 0;                              // seconds since the Unix epoch
  std::optional<std::string> word_timings;            // stored JSON text, not parsed
  bool manual_assignment = false;
  bool important = false;
  bool redacted = false;
  std::optional<std::string> assignment_kind;
  std::optional<std::int32_t> speaker_color;
  std::optional<std::int64_t> embedding_window_start_sec;
  std::optional<std::int64_t> embedding_window_len_sec;
  bool embedding_ambiguous = false;
  std::optional<std::string> language;
  std::optional<float> confidence;
  // Present only when both the runner-up speaker and its margin are stored.
  std::optional<RunnerUp> runner_up;

  bool operator==(const Segment&) const = default;
};

// Maps the current row of a statement that selects `kSegmentColumns` (or the
// form without embeddings) first. A value outside its column's classes (NULL
// where required, a real in an integer column, a flag or colour outside 32
// bits, text that is not UTF-8) is an error naming the column.
Result<Segment> segment_from_row(const database::Statement& stmt);

// The segment object: 20 keys always present, absent values as null, numbers
// that are not finite as null, single-precision values in their shortest form,
// `wordTimings` as the stored text in a JSON string. No embedding.
OrderedJson write_segment_json(const Segment& segment);
void to_json(OrderedJson& json, const Segment& segment);
// A JSON array of segment objects in the order given.
OrderedJson write_segment_list_json(std::span<const Segment> segments);

// A double for JSON: null when not finite.
OrderedJson finite_number_json(double value);
// A single-precision value written as its shortest decimal form (0.83f as
// 0.83); null when not finite.
OrderedJson single_precision_json(float value);

// On a reader: the meeting's lines by start time (ties in the database's
// order), the first 40 only with `first_page_only`. `columns` is one of the two
// select lists. A row that does not map is logged ("Skipping malformed segment
// row: {}") and left out. Failures: "Failed to prepare segment fetch: {}",
// "Failed to query segments for {id}: {}" (a failing step too: a listing cut
// short is not passed off as the whole transcript).
Result<std::vector<Segment>> fetch_meeting_segments(database::DbPool& pool,
                                                    std::string_view meeting_id,
                                                    std::string_view columns, bool first_page_only);

// On the writer: one line with its speaker's colour, nothing when no row has
// the id. Failures, a malformed row among them: "Failed to fetch segment {id}: {}".
Result<std::optional<Segment>> fetch_segment(database::DbPool& pool, std::string_view segment_id);

// On the writer: the number of the meeting's lines. Failure: "Failed to count
// segments for {id}: {}".
Result<std::int64_t> count_meeting_segments(database::DbPool& pool, std::string_view meeting_id);

// The meetings whose people titles a speaker edit of this line touches: the
// line's meeting, or none when the line does not exist.
Result<std::vector<std::string>> meeting_ids_of_segment(database::DbPool& pool,
                                                        std::string_view segment_id);

} // namespace vorma::app::transcript

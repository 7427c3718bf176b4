/*
 * Turns rows of the segment table, joined with the speaker's colour, into Segment records and
 * those records into JSON. The fetch functions run a select list whose column order
 * segment_from_row reads by position, with small column readers enforcing integer ranges, blob
 * types and optional values. The two fetch functions treat a bad row differently: a listing logs
 * it and goes on, a single lookup fails. write_segment_json is the one place that shapes the
 * output, and the list writer and to_json both go through it. The functions share no mutable state
 * of their own.
 */
#include "app/transcript/segments.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/core.h>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "vorma-core/log.h"

namespace vorma::app::transcript {
namespace {

constexpr std::string_view kLogTarget = "vorma_app::database::segments";

// Describes the value in the statement's current row, so it has to be called before the next step.
std::unexpected<Error> wrong_class(const database::Statement& stmt, int index) {
  return fail("Invalid column type {} at index: {}, name: {}",
              database::column_type_name(stmt.column_type(index)), index, stmt.column_name(index));
}

// Flags and colours are 32-bit integers in the schema's contract; a wider
// value means the row was written by something that does not honour it.
Result<std::int32_t> get_int32(const database::Statement& stmt, int index) {
  VORMA_ASSIGN_OR_RETURN(auto value, stmt.get<std::int64_t>(index));
  // The value is read at 64 bits so that this test sees what is stored: 2147483648 becomes an
  // error here, where the cast alone would turn it into -2147483648.
  if (!std::in_range<std::int32_t>(value))
    return fail("Integer {} out of 32-bit range at index: {}, name: {}", value, index,
                stmt.column_name(index));
  return static_cast<std::int32_t>(value);
}

// NULL is tested first because get_int32 has no way to report an absent value.
Result<std::optional<std::int32_t>> get_optional_int32(const database::Statement& stmt, int index) {
  if (stmt.column_type(index) == database::ColumnType::Null) return std::optional<std::int32_t>();
  VORMA_ASSIGN_OR_RETURN(auto value, get_int32(stmt, index));
  return std::optional<std::int32_t>(value);
}

// Any stored integer other than 0 counts as true, 2 and -1 included, but one outside 32 bits is
// still an error.
Result<bool> get_flag(const database::Statement& stmt, int index) {
  VORMA_ASSIGN_OR_RETURN(auto value, get_int32(stmt, index));
  return value != 0;
}

// NULL gives no value, while a blob of length zero gives a present but empty vector. Text and
// numbers are refused, not converted. The select list without embeddings puts NULL in this column,
// so a Segment cannot tell an embedding that was not selected from one that was not stored.
Result<std::optional<std::vector<std::uint8_t>>> get_optional_blob(const database::Statement& stmt,
                                                                   int index) {
  switch (stmt.column_type(index)) {
  case database::ColumnType::Null: return std::optional<std::vector<std::uint8_t>>();
  case database::ColumnType::Blob: {
    auto bytes = stmt.column_blob(index);
    // Copied into a vector the Segment owns, so the bytes stay valid after the statement moves to
    // another row.
    std::vector<std::uint8_t> blob(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i)
      blob[i] = static_cast<std::uint8_t>(bytes[i]);
    return std::optional<std::vector<std::uint8_t>>(std::move(blob));
  }
  default: return wrong_class(stmt, index);
  }
}

// Narrows the stored double to the nearest float; single_precision_json later restores the short
// decimal form.
Result<std::optional<float>> get_optional_float(const database::Statement& stmt, int index) {
  VORMA_ASSIGN_OR_RETURN(auto value, stmt.get<std::optional<double>>(index));
  if (!value) return std::optional<float>();
  return std::optional<float>(static_cast<float>(*value));
}

} // namespace

// The numbers below are positions in the select list. Moving or adding a column means changing
// both lists, kSegmentColumnCount and these indexes together, or values land in the wrong fields.
// The first column that cannot be read ends the mapping, and the partly filled record is dropped.
Result<Segment> segment_from_row(const database::Statement& stmt) {
  // Extra columns after the expected ones are accepted. With too few, the count is also the first
  // missing index: 20 columns run from 0 to 19, so the message names 20.
  if (stmt.column_count() < kSegmentColumnCount)
    return fail("Invalid column index: {}", stmt.column_count());
  Segment s;
  VORMA_ASSIGN_OR_RETURN(s.id, stmt.get<std::string>(0));
  VORMA_ASSIGN_OR_RETURN(s.meeting_id, stmt.get<std::string>(1));
  VORMA_ASSIGN_OR_RETURN(s.speaker_id, stmt.get<std::optional<std::string>>(2));
  VORMA_ASSIGN_OR_RETURN(s.source, stmt.get<std::string>(3));
  VORMA_ASSIGN_OR_RETURN(s.text, stmt.get<std::string>(4));
  VORMA_ASSIGN_OR_RETURN(s.start_time, stmt.get<double>(5));
  VORMA_ASSIGN_OR_RETURN(s.end_time, stmt.get<double>(6));
  VORMA_ASSIGN_OR_RETURN(s.embedding, get_optional_blob(stmt, 7));
  VORMA_ASSIGN_OR_RETURN(s.created_at, stmt.get<double>(8));
  VORMA_ASSIGN_OR_RETURN(s.word_timings, stmt.get<std::optional<std::string>>(9));
  VORMA_ASSIGN_OR_RETURN(s.manual_assignment, get_flag(stmt, 10));
  VORMA_ASSIGN_OR_RETURN(s.important, get_flag(stmt, 11));
  VORMA_ASSIGN_OR_RETURN(s.redacted, get_flag(stmt, 12));
  VORMA_ASSIGN_OR_RETURN(s.assignment_kind, stmt.get<std::optional<std::string>>(13));
  VORMA_ASSIGN_OR_RETURN(s.speaker_color, get_optional_int32(stmt, 14));
  VORMA_ASSIGN_OR_RETURN(s.embedding_window_start_sec, stmt.get<std::optional<std::int64_t>>(15));
  VORMA_ASSIGN_OR_RETURN(s.embedding_window_len_sec, stmt.get<std::optional<std::int64_t>>(16));
  VORMA_ASSIGN_OR_RETURN(s.embedding_ambiguous, get_flag(stmt, 17));
  VORMA_ASSIGN_OR_RETURN(s.language, stmt.get<std::optional<std::string>>(18));
  VORMA_ASSIGN_OR_RETURN(s.confidence, get_optional_float(stmt, 19));
  std::optional<std::string> runner_up_id;
  VORMA_ASSIGN_OR_RETURN(runner_up_id, stmt.get<std::optional<std::string>>(20));
  std::optional<float> runner_up_margin;
  VORMA_ASSIGN_OR_RETURN(runner_up_margin, get_optional_float(stmt, 21));
  // The two columns are read separately, and a speaker without a margin, or a margin without a
  // speaker, yields no runner-up and no error.
  if (runner_up_id && runner_up_margin) s.runner_up = RunnerUp{*runner_up_id, *runner_up_margin};
  return s;
}

// JSON has no number for infinity or NaN, hence the null.
OrderedJson finite_number_json(double value) {
  return std::isfinite(value) ? OrderedJson(value) : OrderedJson(nullptr);
}

OrderedJson single_precision_json(float value) {
  // Has to come before the formatting, since fmt would write inf or nan as text, and from_chars
  // accepts those words.
  if (!std::isfinite(value)) return OrderedJson(nullptr);
  // fmt writes the shortest text that reads back to the same float; as a
  // double that text is what the JSON writer prints again.
  const std::string text = fmt::format("{}", value);
  // Widening alone would expose the rounding: 0.83f becomes about 0.8299999833 as a double,
  // whereas parsing its text "0.83" gives the double that prints as 0.83. Starting from the
  // widened value leaves a usable number if the parse should fail, because from_chars then leaves
  // its target alone.
  double widened = value;
  std::from_chars(text.data(), text.data() + text.size(), widened);
  return OrderedJson(widened);
}

// Keys are written in the order of the assignments, so moving a line changes the output. The times
// are doubles and go through finite_number_json; confidence and the runner-up margin are floats
// and need single_precision_json.
OrderedJson write_segment_json(const Segment& s) {
  OrderedJson json = OrderedJson::object();
  json["id"] = s.id;
  json["meetingId"] = s.meeting_id;
  json["speakerId"] = optional_json(s.speaker_id);
  json["source"] = s.source;
  json["text"] = s.text;
  json["startTime"] = finite_number_json(s.start_time);
  json["endTime"] = finite_number_json(s.end_time);
  json["createdAt"] = finite_number_json(s.created_at);
  json["wordTimings"] = optional_json(s.word_timings);
  json["manualAssignment"] = s.manual_assignment;
  json["important"] = s.important;
  json["redacted"] = s.redacted;
  json["assignmentKind"] = optional_json(s.assignment_kind);
  json["speakerColor"] = optional_json(s.speaker_color);
  json["embeddingWindowStartSec"] = optional_json(s.embedding_window_start_sec);
  json["embeddingWindowLenSec"] = optional_json(s.embedding_window_len_sec);
  json["embeddingAmbiguous"] = s.embedding_ambiguous;
  json["language"] = optional_json(s.language);
  json["confidence"] = s.confidence ? single_precision_json(*s.confidence) : OrderedJson(nullptr);
  if (s.runner_up) {
    OrderedJson runner_up = OrderedJson::object();
    runner_up["speakerId"] = s.runner_up->speaker_id;
    runner_up["margin"] = single_precision_json(s.runner_up->margin);
    json["runnerUp"] = std::move(runner_up);
  } else {
    // Written out as null so that readers find the key whether or not there is a runner-up.
    json["runnerUp"] = nullptr;
  }
  return json;
}

void to_json(OrderedJson& json, const Segment& segment) { json = write_segment_json(segment); }

OrderedJson write_segment_list_json(std::span<const Segment> segments) {
  // Starting from an explicit array makes an empty span come out as [] and not as null.
  OrderedJson list = OrderedJson::array();
  for (const auto& segment : segments)
    list.push_back(write_segment_json(segment));
  return list;
}

Result<std::vector<Segment>> fetch_meeting_segments(database::DbPool& pool,
                                                    std::string_view meeting_id,
                                                    std::string_view columns,
                                                    bool first_page_only) {
  auto reader = pool.checkout_reader();
  if (!reader)
    return fail("Failed to query segments for {}: {}", meeting_id, reader.error().message);
  // columns becomes part of the statement text and is not bound as a parameter, so it must be one
  // of the select lists, written against the seg and sp aliases of kSegmentFrom.
  auto stmt = (*reader)->prepare_cached(
      fmt::format("SELECT {} FROM {} WHERE seg.meetingId = ?1 ORDER BY seg.startTime ASC LIMIT ?2",
                  columns, kSegmentFrom));
  if (!stmt) return fail("Failed to prepare segment fetch: {}", stmt.error().message);
  // SQLite takes a negative LIMIT as no limit, so one statement text serves both cases. The limit
  // applies to rows before they are mapped: if one of the first 40 is malformed, the page holds 39
  // lines.
  const std::int64_t limit = first_page_only ? kFirstPageSegments : -1;
  if (auto bound = stmt->bind_all(meeting_id, limit); !bound)
    return fail("Failed to query segments for {}: {}", meeting_id, bound.error().message);

  std::vector<Segment> segments;
  for (;;) {
    auto more = stmt->step();
    // A failed step ends the call and discards the lines gathered so far, since the rows behind it
    // cannot be reached.
    if (!more) {
      log::warn(kLogTarget, "Skipping malformed segment row: {}", more.error().message);
      return fail("Failed to query segments for {}: {}", meeting_id, more.error().message);
    }
    if (!*more) break;
    auto segment = segment_from_row(*stmt);
    // Here the statement itself is intact and only this row does not map, so the loop can go on to
    // the next one.
    if (!segment) {
      log::warn(kLogTarget, "Skipping malformed segment row: {}", segment.error().message);
      continue;
    }
    segments.push_back(std::move(*segment));
  }
  return segments;
}

// The inner optional keeps "no such line" apart from a failure. A row that does not map is an
// error here, because skipping it would look the same as a missing line.
Result<std::optional<Segment>> fetch_segment(database::DbPool& pool, std::string_view segment_id) {
  auto failed = [&](const Error& error) {
    return fail("Failed to fetch segment {}: {}", segment_id, error.message);
  };
  auto writer = pool.lock_writer();
  if (!writer) return failed(writer.error());
  auto stmt = (*writer)->prepare_cached(
      fmt::format("SELECT {} FROM {} WHERE seg.id = ?1", kSegmentColumns, kSegmentFrom));
  if (!stmt) return failed(stmt.error());
  if (auto bound = stmt->bind_all(segment_id); !bound) return failed(bound.error());
  auto row = stmt->step();
  if (!row) return failed(row.error());
  if (!*row) return std::optional<Segment>();
  auto segment = segment_from_row(*stmt);
  if (!segment) return failed(segment.error());
  return std::optional<Segment>(std::move(*segment));
}

// Counts rows without mapping them, so the number can exceed the length of the full listing when
// that leaves out malformed rows.
Result<std::int64_t> count_meeting_segments(database::DbPool& pool, std::string_view meeting_id) {
  auto failed = [&](const Error& error) {
    return fail("Failed to count segments for {}: {}", meeting_id, error.message);
  };
  auto writer = pool.lock_writer();
  if (!writer) return failed(writer.error());
  auto stmt = (*writer)->prepare_cached("SELECT COUNT(*) FROM segment WHERE meetingId = ?1");
  if (!stmt) return failed(stmt.error());
  if (auto bound = stmt->bind_all(meeting_id); !bound) return failed(bound.error());
  auto row = stmt->step();
  if (!row) return failed(row.error());
  // An aggregate without GROUP BY returns a row even for a meeting with no lines, so a zero count
  // normally comes from the column below.
  if (!*row) return std::int64_t{0};
  auto count = stmt->get<std::int64_t>(0);
  if (!count) return failed(count.error());
  return *count;
}

// Loads the complete line through fetch_segment, so a malformed row fails this call too, with that
// function's message. The result holds at most one id.
Result<std::vector<std::string>> meeting_ids_of_segment(database::DbPool& pool,
                                                        std::string_view segment_id) {
  VORMA_ASSIGN_OR_RETURN(auto segment, fetch_segment(pool, segment_id));
  std::vector<std::string> ids;
  if (segment) ids.push_back(std::move(segment->meeting_id));
  return ids;
}

} // namespace vorma::app::transcript

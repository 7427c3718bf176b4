/*
 * Changes the text, flags and extent of single transcript lines in the database. Plain updates are
 * one statement under the pool's writer lock. A split reads the line, divides its word timings at
 * the caret, shortens the original and inserts the rest as a new line, all in one transaction, so
 * a failure at any step leaves the line whole. Caret offsets count UTF-16 code units while the
 * text is UTF-8, so the helpers here convert between the two.
 */
#include "app/transcript/segment_edits.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "vorma-vocab/relabel.h"

namespace vorma::app::transcript {
namespace {

using vocab::WordTimingEntry;

// Parameter 16 is the original line's id: `copied` is taken straight from that row, which must
// therefore still exist when this runs.
constexpr std::string_view kSplitInsert =
    "INSERT INTO segment (id, meetingId, speakerId, source, text, startTime, endTime, embedding, "
    "createdAt, wordTimings, manualAssignment, important, redacted, assignmentKind, language, "
    "copied)\n"
    "             VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, "
    "(SELECT copied FROM segment WHERE id = ?16))";

// Timings that cannot be serialized become nullopt and are stored as NULL, so they do not stop the
// split.
std::optional<std::string> write_half(const std::vector<WordTimingEntry>& entries) {
  auto text = vocab::serialize_relabel_word_timings(entries);
  if (!text) return std::nullopt;
  return std::move(*text);
}

// The bytes of the longest prefix of `text` that holds at most `units` UTF-16
// code units and ends between two characters.
std::size_t utf8_prefix_bytes(std::string_view text, std::uint64_t units) {
  std::uint64_t counted = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte tells the length of the character: four bytes from 0xF0, three from 0xE0, two
    // from 0xC0, otherwise one.
    const std::size_t bytes = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    const std::uint64_t width = bytes == 4 ? 2 : 1;
    // A four-byte character takes two units and is never cut: with one unit left it stays out of
    // the prefix.
    if (counted + width > units) break;
    counted += width;
    // The bound keeps a character broken off at the end of the text from carrying the index past
    // it.
    i = std::min(text.size(), i + bytes);
  }
  return i;
}

// `at` held inside the line's span, its ends taken in either order.
double within_line(double start_time, double end_time, double at) {
  // std::clamp is undefined when its low bound is above its high one, hence the min and max for a
  // line stored with its ends reversed.
  return std::clamp(at, std::min(start_time, end_time), std::max(start_time, end_time));
}

} // namespace

std::string segment_row_read_sql() {
  return fmt::format("SELECT {} FROM {} WHERE seg.id = ?1", kSegmentColumns, kSegmentFrom);
}

// Voice data measured on the old extent no longer fits a line whose end has moved, so it is
// cleared in the same statement that rewrites the line. It runs on the caller's connection and
// takes no lock or transaction itself, which lets it join the one the caller has open. The start
// time stays, and an id without a row is no error.
Status clear_voice_match_and_rewrite(database::Connection& conn, std::string_view text,
                                     double end_time,
                                     const std::optional<std::string>& word_timings,
                                     std::string_view segment_id) {
  VORMA_ASSIGN_OR_RETURN(
      auto stmt,
      conn.prepare(
          "UPDATE segment SET text = ?1, endTime = ?2, wordTimings = ?3, embedding = NULL, "
          "embeddingWindowStartSec = NULL, embeddingWindowLenSec = NULL, embeddingAmbiguous = 0, "
          "matchRule = NULL, confidence = NULL, runnerUpSpeakerId = NULL, runnerUpMargin = NULL "
          "WHERE id = ?4"));
  if (auto bound = stmt.bind_all(text, end_time, word_timings, segment_id); !bound) return bound;
  VORMA_TRY(stmt.run());
  return {};
}

Result<Segment> read_segment_row(database::Statement& stmt, std::string_view segment_id) {
  // Lets the caller use one prepared statement for several ids: it has to be reset before new
  // values are bound.
  stmt.reset();
  VORMA_TRY(stmt.bind_all(segment_id));
  VORMA_ASSIGN_OR_RETURN(auto more, stmt.step());
  if (!more) return fail("Query returned no rows");
  return segment_from_row(stmt);
}

// Timings are overwritten even when none are given, since old ones would describe words that may
// be gone. The voice columns stay, because the line still covers the same audio.
Status update_segment_text(database::DbPool& pool, std::string_view segment_id,
                           std::string_view text, const std::optional<std::string>& word_timings) {
  auto run = [&]() -> Status {
    VORMA_ASSIGN_OR_RETURN(auto writer, pool.lock_writer());
    VORMA_ASSIGN_OR_RETURN(
        auto stmt, writer->prepare("UPDATE segment SET text = ?1, wordTimings = ?2 WHERE id = ?3"));
    if (auto bound = stmt.bind_all(text, word_timings, segment_id); !bound) return bound;
    VORMA_TRY(stmt.run());
    return {};
  };
  // The steps sit in one lambda so that a failure of the lock, the prepare, the bind or the run
  // gets the same prefix with the line's id.
  if (auto done = run(); !done)
    return fail("Failed to update segment text {}: {}", segment_id, done.error().message);
  return {};
}

Status update_segment_annotations(database::DbPool& pool, std::string_view segment_id,
                                  bool important, bool redacted) {
  auto run = [&]() -> Status {
    VORMA_ASSIGN_OR_RETURN(auto writer, pool.lock_writer());
    VORMA_ASSIGN_OR_RETURN(
        auto stmt,
        writer->prepare("UPDATE segment SET important = ?1, redacted = ?2 WHERE id = ?3"));
    if (auto bound = stmt.bind_all(important, redacted, segment_id); !bound) return bound;
    VORMA_TRY(stmt.run());
    return {};
  };
  if (auto done = run(); !done)
    return fail("Failed to update segment annotations {}: {}", segment_id, done.error().message);
  return {};
}

// Counts lead bytes only. One ASCII letter, one two-byte letter and one four-byte emoji give 1 + 1
// + 2 = 4 units from seven bytes.
std::uint64_t utf16_length(std::string_view text) {
  std::uint64_t units = 0;
  for (unsigned char byte : text) {
    if ((byte & 0xC0) == 0x80) continue; // continuation byte
    units += byte >= 0xF0 ? 2 : 1;       // four-byte sequences are surrogate pairs
  }
  return units;
}

WordTimingSplit split_word_timings(const std::optional<std::string>& word_timings,
                                   double start_time, double end_time, std::uint64_t split_offset) {
  // The fallback when timings are absent, unreadable or empty; neither half then gets timings.
  const double middle = (start_time + end_time) * 0.5;
  if (!word_timings) return {std::nullopt, std::nullopt, middle};
  auto entries = vocab::read_word_timings(*word_timings);
  if (!entries || entries->empty()) return {std::nullopt, std::nullopt, middle};

  std::vector<WordTimingEntry> first;
  std::vector<WordTimingEntry> second;
  // An offset at either end of the word goes to the general branch, which leaves one side empty.
  // The bounds also keep the divisor below from being zero.
  if (entries->size() == 1 && split_offset > 0 &&
      split_offset < utf16_length(entries->front().word)) {
    // A line of one word (a run of Chinese or Japanese) is cut inside it: the
    // two pieces share its span by their characters.
    const WordTimingEntry& only = entries->front();
    // For a word of four characters from 10 to 12 seconds cut at offset 1, this gives 10 + 2 * 1 /
    // 4 = 10.5.
    const double cut = only.start_time + (only.end_time - only.start_time) *
                                             static_cast<double>(split_offset) /
                                             static_cast<double>(utf16_length(only.word));
    const std::size_t bytes = utf8_prefix_bytes(only.word, split_offset);
    first.push_back({only.word.substr(0, bytes), only.start_time, cut});
    second.push_back({only.word.substr(bytes), cut, only.end_time});
  } else {
    // Position is where a word starts in the line's text, with one unit counted for the space
    // between words. For "one two" the words start at 0 and 4: offset 4 puts "two" in the second
    // half, while offset 5, inside it, leaves the whole word in the first.
    std::uint64_t position = 0;
    for (std::size_t i = 0; i < entries->size(); ++i) {
      if (i > 0) position += utf16_length((*entries)[i - 1].word) + 1;
      (position < split_offset ? first : second).push_back((*entries)[i]);
    }
  }
  // Words stored outside their line (an edit once gave new words time 0 of the
  // meeting) must not carry a piece of the line elsewhere in the meeting.
  const double split_time = second.empty() ? first.back().end_time : second.front().start_time;
  // The cut is the start of the second half's first word, or the end of the last word when that
  // half is empty. For a line from 100 to 104 whose words claim time 0 it is held at 100.
  return {write_half(first), write_half(second), within_line(start_time, end_time, split_time)};
}

Result<Segment> split_segment(database::DbPool& pool, std::string_view segment_id,
                              std::string_view new_id, std::string_view text_before,
                              std::string_view text_after, std::uint64_t split_offset) {
  // The writer stays locked until this function returns, and `conn` is valid only that long.
  // Returning before the commit drops the transaction and with it any change made so far.
  auto writer = pool.lock_writer();
  if (!writer) return fail("Failed to begin split transaction: {}", writer.error().message);
  database::Connection& conn = **writer;
  auto tx = conn.begin();
  if (!tx) return fail("Failed to begin split transaction: {}", tx.error().message);

  auto read = conn.prepare(segment_row_read_sql());
  if (!read) return fail("Failed to prepare split_segment: {}", read.error().message);
  auto original = read_segment_row(*read, segment_id);
  if (!original)
    return fail("Failed to fetch original segment {}: {}", segment_id, original.error().message);

  // Works from the row as read before the update below, which overwrites the end time and timings
  // needed here.
  WordTimingSplit halves = split_word_timings(original->word_timings, original->start_time,
                                              original->end_time, split_offset);

  if (auto done = clear_voice_match_and_rewrite(conn, text_before, halves.split_time, halves.first,
                                                segment_id);
      !done)
    return fail("Failed to update original segment during split: {}", done.error().message);

  // Built by hand and returned as it is, without reading the new row back. It inherits the
  // speaker, flags and creation time; a field not set here keeps its default in the answer.
  Segment added;
  added.id = std::string(new_id);
  added.meeting_id = original->meeting_id;
  added.speaker_id = original->speaker_id;
  added.source = original->source;
  added.text = std::string(text_after);
  // The halves meet without a gap: a line from 1 to 3 cut at 2 becomes 1 to 2 and 2 to 3.
  added.start_time = halves.split_time;
  added.end_time = original->end_time;
  added.created_at = original->created_at;
  added.word_timings = halves.second;
  added.manual_assignment = original->manual_assignment;
  added.important = original->important;
  added.redacted = original->redacted;
  added.assignment_kind = original->assignment_kind;
  added.language = original->language;

  auto insert = [&]() -> Status {
    VORMA_ASSIGN_OR_RETURN(auto stmt, conn.prepare(kSplitInsert));
    // The order must match the placeholders in kSplitInsert. The nullptr is the embedding: the new
    // line starts without voice data, like the shortened original.
    if (auto bound =
            stmt.bind_all(added.id, added.meeting_id, added.speaker_id, added.source, added.text,
                          added.start_time, added.end_time, nullptr, added.created_at,
                          added.word_timings, added.manual_assignment, added.important,
                          added.redacted, added.assignment_kind, added.language, segment_id);
        !bound)
      return bound;
    VORMA_TRY(stmt.run());
    return {};
  };
  if (auto done = insert(); !done)
    return fail("Failed to insert split segment {}: {}", new_id, done.error().message);

  // Only here do both halves become lasting; a failed commit is reported and no new line is
  // answered.
  if (auto done = database::commit_transaction(*tx); !done)
    return fail("Failed to commit split transaction: {}", done.error().message);
  return added;
}

} // namespace vorma::app::transcript

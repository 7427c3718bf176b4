/*
 * Deletes a transcript line or folds one line into another, and holds small helpers for text,
 * search patterns and meeting headers. A merge takes the writer, opens a transaction, reads both
 * lines through one statement, checks that they belong together, builds the merged line in memory,
 * rewrites the kept row, deletes the other and commits. The pure join functions supply the new
 * text and timings. Errors from below get a prefix that names the failed step.
 */
#include "app/transcript/segment_merge.h"

#include <utility>
#include <vector>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/transcript/segment_edits.h"
#include "vorma-vocab/relabel.h"

namespace vorma::app::transcript {

Result<std::optional<std::string>> delete_segment(database::DbPool& pool,
                                                  std::string_view segment_id) {
  // The meeting id has to be read first, since it cannot be looked up once the row is gone. An
  // unknown id still runs the DELETE, which then matches no row and succeeds.
  VORMA_ASSIGN_OR_RETURN(auto found, fetch_segment(pool, segment_id));
  std::optional<std::string> meeting_id;
  if (found) meeting_id = std::move(found->meeting_id);

  // The lambda gathers the early returns of the macros in one place, so that each failure gets the
  // same prefix below.
  auto run = [&]() -> Status {
    VORMA_ASSIGN_OR_RETURN(auto writer, pool.lock_writer());
    VORMA_ASSIGN_OR_RETURN(auto stmt, writer->prepare("DELETE FROM segment WHERE id = ?1"));
    if (auto bound = stmt.bind_all(segment_id); !bound) return bound;
    VORMA_TRY(stmt.run());
    return {};
  };
  if (auto done = run(); !done)
    return fail("Failed to delete segment {}: {}", segment_id, done.error().message);
  return meeting_id;
}

std::string join_segment_texts(std::string_view absorbing, std::string_view deleted) {
  if (absorbing.empty()) return std::string(deleted);
  if (deleted.empty()) return std::string(absorbing);
  std::string joined;
  joined.reserve(absorbing.size() + 1 + deleted.size());
  joined.append(absorbing).append(" ").append(deleted);
  return joined;
}

std::optional<std::string> join_segment_word_timings(const std::optional<std::string>& absorbing,
                                                     const std::optional<std::string>& deleted) {
  // One missing side drops the timings of both, because a list covering half of the joined text
  // would no longer match its words.
  if (!absorbing || !deleted) return std::nullopt;
  auto first = vocab::read_word_timings(*absorbing);
  auto second = vocab::read_word_timings(*deleted);
  if (!first || !second) return std::nullopt;
  first->insert(first->end(), std::make_move_iterator(second->begin()),
                std::make_move_iterator(second->end()));
  auto text = vocab::serialize_relabel_word_timings(*first);
  if (!text) return std::nullopt;
  return std::move(*text);
}

Result<Segment> merge_segments(database::DbPool& pool, std::string_view absorbing_id,
                               std::string_view deleted_id) {
  // Folding a line into itself would delete the line it was meant to keep.
  if (absorbing_id == deleted_id) return fail("Cannot merge a line into itself");

  auto writer = pool.lock_writer();
  if (!writer)
    return fail("Failed to begin merge_segments transaction: {}", writer.error().message);
  database::Connection& conn = **writer;
  // Both reads come after this, so the checks and the writes see the same state. A return before
  // the commit leaves the library unchanged.
  auto tx = conn.begin();
  if (!tx) return fail("Failed to begin merge_segments transaction: {}", tx.error().message);

  auto read = conn.prepare(segment_row_read_sql());
  if (!read) return fail("Failed to prepare merge_segments: {}", read.error().message);
  auto absorbing = read_segment_row(*read, absorbing_id);
  if (!absorbing)
    return fail("Failed to fetch absorbing segment {}: {}", absorbing_id,
                absorbing.error().message);
  auto deleted = read_segment_row(*read, deleted_id);
  if (!deleted)
    return fail("Failed to fetch deleted segment {}: {}", deleted_id, deleted.error().message);
  // Lines of two meetings live on two clocks, and a microphone line folded
  // into a system line would be heard on the wrong channel.
  if (absorbing->meeting_id != deleted->meeting_id || absorbing->source != deleted->source)
    return fail("Only lines of the same meeting and source can be merged");

  // The checks above are done with `absorbing`, so it can be moved from. Start time, speaker and
  // colour carry over untouched.
  Segment merged = std::move(*absorbing);
  merged.text = join_segment_texts(merged.text, deleted->text);
  merged.word_timings = join_segment_word_timings(merged.word_timings, deleted->word_timings);
  // This is a plain copy and not the later of the two ends, so the merged line can end earlier
  // than it did.
  merged.end_time = deleted->end_time;
  // These resets mirror what the row rewrite below clears in the database. The result is returned
  // without reading the row again, so the two must stay in step.
  merged.embedding.reset();
  merged.embedding_window_start_sec.reset();
  merged.embedding_window_len_sec.reset();
  merged.embedding_ambiguous = false;
  merged.confidence.reset();
  merged.runner_up.reset();

  if (auto done = clear_voice_match_and_rewrite(conn, merged.text, merged.end_time,
                                                merged.word_timings, absorbing_id);
      !done)
    return fail("Failed to update absorbing segment during merge: {}", done.error().message);

  auto remove = [&]() -> Status {
    VORMA_ASSIGN_OR_RETURN(auto stmt, conn.prepare("DELETE FROM segment WHERE id = ?1"));
    if (auto bound = stmt.bind_all(deleted_id); !bound) return bound;
    VORMA_TRY(stmt.run());
    return {};
  };
  if (auto done = remove(); !done)
    return fail("Failed to delete merged segment {}: {}", deleted_id, done.error().message);

  // The merged line is handed out only once the commit has succeeded.
  if (auto done = database::commit_transaction(*tx); !done)
    return fail("Failed to commit merge_segments transaction: {}", done.error().message);
  return merged;
}

std::optional<std::string> non_blank_text(const std::optional<std::string>& text) {
  // Text made of white space alone splits into no words, so an empty word list means blank.
  if (!text || vocab::split_relabel_words(*text).empty()) return std::nullopt;
  return text;
}

// One pass over the input keeps the added backslashes from being escaped again: 50% becomes
// %50\%%. Going byte by byte suits UTF-8, whose multi-byte characters contain no ASCII bytes.
// Empty text gives %%, which matches any text.
std::string like_contains_pattern(std::string_view text) {
  std::string pattern = "%";
  for (char c : text) {
    if (c == '\\') {
      pattern += "\\\\";
    } else if (c == '%' || c == '_') {
      pattern += '\\';
      pattern += c;
    } else {
      pattern += c;
    }
  }
  pattern += '%';
  return pattern;
}

// The column numbers follow the order of the SELECT list in `kMeetingMergeHeaderSql`, so the two
// must change together. The same statement can be run again for another meeting.
Result<MeetingMergeHeader> fetch_meeting_merge_header(database::Statement& stmt,
                                                      std::string_view meeting_id) {
  VORMA_TRY(stmt.bind_all(meeting_id));
  VORMA_ASSIGN_OR_RETURN(auto more, stmt.step());
  if (!more) return fail("Query returned no rows");
  MeetingMergeHeader header;
  VORMA_ASSIGN_OR_RETURN(auto started, stmt.get<double>(0));
  header.started_at = started;
  VORMA_ASSIGN_OR_RETURN(auto ended, stmt.get<std::optional<double>>(1));
  header.ended_at = ended;
  VORMA_ASSIGN_OR_RETURN(auto state, stmt.get<std::string>(2));
  header.state = std::move(state);
  VORMA_ASSIGN_OR_RETURN(auto kind, stmt.get<std::string>(3));
  header.content_kind = std::move(kind);
  VORMA_ASSIGN_OR_RETURN(auto keep, stmt.get<std::int64_t>(4));
  header.keep_audio = keep != 0;
  VORMA_ASSIGN_OR_RETURN(auto notes, stmt.get<std::optional<std::string>>(5));
  header.human_notes = std::move(notes);
  return header;
}

} // namespace vorma::app::transcript

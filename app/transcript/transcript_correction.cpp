/*
 * Rewrites a misheard word in stored segments and teaches the vocabulary the correction.
 * `correct_transcript_span` cleans both texts, takes the pool's writer, opens a transaction and
 * hands over to `rewrite_and_learn`, which edits one checked span or the meeting's whole-word
 * matches and then records what was learned. Spans arrive in UTF-16 units and become UTF-8 byte
 * offsets before the line is cut. The effective vocabulary is read after the commit, once the
 * writer's scope has ended. `correction_options` shares the line query and the matcher with
 * replace-all, so its count follows the same rules.
 */
#include "app/transcript/transcript_correction.h"

#include <unicode/utf8.h>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/transcript/global_vocabulary.h"
#include "app/transcript/live_vocabulary.h"
#include "vorma-inference/vocab/unicode_text.h"

namespace vorma::app::transcript {

namespace {

// The character starting at byte `at`; a negative value for a malformed byte.
UChar32 char_at(std::string_view text, std::size_t at) {
  // U8_NEXT advances the offset it is given and works on 32-bit offsets, hence the local copy.
  auto offset = static_cast<std::int32_t>(at);
  UChar32 c = 0;
  U8_NEXT(text.data(), offset, static_cast<std::int32_t>(text.size()), c);
  return c;
}

// The character ending at byte `at`.
UChar32 char_before(std::string_view text, std::size_t at) {
  auto offset = static_cast<std::int32_t>(at);
  UChar32 c = 0;
  // U8_PREV steps back from `offset` and must have a byte to read, so `at` has to be above 0;
  // `word_char_before` returns early for 0.
  U8_PREV(text.data(), 0, offset, c);
  return c;
}

bool word_char_before(std::string_view text, std::size_t at) {
  if (at == 0) return false;
  const UChar32 c = char_before(text, at);
  // The sign is tested before the cast because a negative value would turn into a huge code point.
  // A malformed byte therefore separates words.
  return c >= 0 && is_word_char(static_cast<char32_t>(c));
}

bool word_char_after(std::string_view text, std::size_t at) {
  if (at >= text.size()) return false;
  const UChar32 c = char_at(text, at);
  return c >= 0 && is_word_char(static_cast<char32_t>(c));
}

struct SegmentLine {
  std::string meeting_id;
  std::string text;
  std::optional<std::string> word_timings;
};

struct OccurrenceLine {
  std::string id;
  std::string text;
  std::optional<std::string> word_timings;
};

Result<SegmentLine> load_line(database::Connection& conn, std::string_view segment_id) {
  auto failed = [&](const Error& e) {
    return fail("Failed to load segment {}: {}", segment_id, e.message);
  };
  auto stmt = conn.prepare_cached("SELECT meetingId, text, wordTimings FROM segment WHERE id = ?1");
  if (!stmt) return failed(stmt.error());
  if (auto bound = stmt->bind_all(segment_id); !bound) return failed(bound.error());
  auto row = stmt->step();
  if (!row) return failed(row.error());
  // A missing row is not a database error: `step` succeeds and yields false, so it gets its own
  // message.
  if (!*row) return fail("Segment {} not found", segment_id);
  auto meeting = stmt->get<std::string>(0);
  if (!meeting) return failed(meeting.error());
  auto text = stmt->get<std::string>(1);
  if (!text) return failed(text.error());
  auto timings = stmt->get<std::optional<std::string>>(2);
  if (!timings) return failed(timings.error());
  return SegmentLine{std::move(*meeting), std::move(*text), std::move(*timings)};
}

// The meeting's lines whose text holds `needle` anywhere (whole word or not).
Result<std::vector<OccurrenceLine>>
lines_containing(database::Connection& conn, std::string_view meeting_id, std::string_view needle) {
  // `instr` is only a coarse, case-sensitive filter: for "cube" it also returns "cubes only",
  // which `replace_whole_words` then counts as 0. The order decides the order of
  // `CorrectionOutcome::changed`, with the id settling equal start times.
  auto stmt = conn.prepare_cached("SELECT id, text, wordTimings FROM segment "
                                  "WHERE meetingId = ?1 AND instr(text, ?2) > 0 "
                                  "ORDER BY startTime ASC, id ASC");
  if (!stmt) return fail("Failed to prepare occurrence query: {}", stmt.error().message);
  if (auto bound = stmt->bind_all(meeting_id, needle); !bound)
    return fail("Failed to query occurrences: {}", bound.error().message);
  // The rows are gathered in full before returning, so the caller's updates to `segment` do not
  // run while this query is still being stepped.
  std::vector<OccurrenceLine> lines;
  for (;;) {
    auto more = stmt->step();
    if (!more) return fail("Failed to query occurrences: {}", more.error().message);
    if (!*more) break;
    auto id = stmt->get<std::string>(0);
    auto text = stmt->get<std::string>(1);
    auto timings = stmt->get<std::optional<std::string>>(2);
    if (!id) return fail("Failed to collect occurrences: {}", id.error().message);
    if (!text) return fail("Failed to collect occurrences: {}", text.error().message);
    if (!timings) return fail("Failed to collect occurrences: {}", timings.error().message);
    lines.push_back({std::move(*id), std::move(*text), std::move(*timings)});
  }
  return lines;
}

// Both texts as `clean_term_text` returned them. The span check, the search and the learning all
// use these forms, so the request's offsets must enclose the cleaned selection, not the blanks
// around it.
struct CleanedCorrection {
  std::string selection;
  std::string chosen;
};

// Steps inside the transaction: the rewritten lines and what was learned.
Result<CorrectionOutcome> rewrite_and_learn(database::Connection& conn,
                                            const CorrectTranscriptSpanRequest& request,
                                            const CleanedCorrection& cleaned) {
  VORMA_ASSIGN_OR_RETURN(auto known, find_term_by_text(conn, cleaned.chosen));
  // A spelling that matches a term ignoring case is written as the term is stored.
  const std::string replacement = known ? known->text : cleaned.chosen;

  // Needed for replace-all too, where it supplies the meeting id. The line itself need not hold
  // the word in that case.
  VORMA_ASSIGN_OR_RETURN(auto line, load_line(conn, request.segment_id));

  CorrectionOutcome outcome;
  if (!request.replace_all) {
    VORMA_ASSIGN_OR_RETURN(auto text,
                           apply_span_correction(line.text, cleaned.selection, replacement,
                                                 request.start_utf16, request.end_utf16));
    VORMA_ASSIGN_OR_RETURN(auto rewritten,
                           relabel_segment_text(conn, request.segment_id, text, line.word_timings));
    outcome.changed.push_back(std::move(rewritten));
    outcome.occurrences_replaced = 1;
  } else {
    VORMA_ASSIGN_OR_RETURN(auto lines, lines_containing(conn, line.meeting_id, cleaned.selection));
    for (const auto& candidate : lines) {
      auto replaced = replace_whole_words(candidate.text, cleaned.selection, replacement);
      // The query matched only inside longer words here, so the segment is neither written nor
      // reported as changed.
      if (replaced.count == 0) continue;
      VORMA_ASSIGN_OR_RETURN(auto rewritten, relabel_segment_text(conn, candidate.id, replaced.text,
                                                                  candidate.word_timings));
      outcome.changed.push_back(std::move(rewritten));
      outcome.occurrences_replaced += replaced.count;
    }
    // Failing here keeps the vocabulary from learning an alias for text that was replaced nowhere.
    if (outcome.occurrences_replaced == 0) {
      return fail("\"{}\" not found in the transcript", cleaned.selection);
    }
  }

  // Stays empty when no stored term matched the chosen spelling. Learning comes last, and an error
  // from it returns before the commit, so the rewritten lines are not kept either.
  std::optional<std::int64_t> term_id;
  if (known) term_id = known->id;
  VORMA_ASSIGN_OR_RETURN(auto learned,
                         learn_correction_term(conn, replacement, cleaned.selection, term_id));
  outcome.term_created = learned.term_created;
  outcome.learning_status = learned.status;
  // A verdict other than Learned is not an error: the rewritten text is still committed.
  outcome.alias_learned = learned.status == CorrectionLearningStatus::Learned;
  return outcome;
}

} // namespace

// The joining marks count as word characters so that "well" in "well-known" or "don" in "don’t" is
// not taken for a whole word.
bool is_word_char(char32_t c) {
  switch (c) {
  case U'-':
  case U'\'':
  case U'\u2010':
  case U'\u2011':
  case U'\u2019': return true;
  default: return inference::vocab::unicode::is_alphanumeric(c);
  }
}

// Walks the text one character at a time, keeping the UTF-16 count and the byte offset in step. In
// "aé😀b", offset 4 gives byte 7, while for offset 3 the count jumps from 2 to 4 and the result is
// none.
std::optional<std::size_t> utf16_to_byte_offset(std::string_view text, std::uint64_t offset_utf16) {
  std::uint64_t units = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    if (units == offset_utf16) return at;
    if (units > offset_utf16) return std::nullopt;
    auto next = static_cast<std::int32_t>(at);
    UChar32 c = 0;
    U8_NEXT(text.data(), next, static_cast<std::int32_t>(text.size()), c);
    // Characters from U+10000 up take a surrogate pair. A malformed sequence gives a negative `c`
    // and counts as one unit.
    units += c >= 0x10000 ? 2 : 1;
    at = static_cast<std::size_t>(next);
  }
  // The position just after the last character is valid, because a span's exclusive end may fall
  // there.
  if (units == offset_utf16) return text.size();
  return std::nullopt;
}

Result<std::string> apply_span_correction(std::string_view line, std::string_view expected,
                                          std::string_view replacement, std::uint64_t start_utf16,
                                          std::uint64_t end_utf16) {
  const auto start = utf16_to_byte_offset(line, start_utf16);
  const auto end = start ? utf16_to_byte_offset(line, end_utf16) : std::nullopt;
  if (!start || !end) return fail("The selected transcript position is no longer valid");
  // The order of the ends is tested first, since the unsigned subtraction would wrap for a span
  // such as 8 to 4.
  if (*end < *start || line.substr(*start, *end - *start) != expected) {
    return fail("The selected transcript text has changed");
  }
  // Looks at the characters just outside the span: "form" in "formula" is refused because of the
  // "u" that follows.
  if (word_char_before(line, *start) || word_char_after(line, *end)) {
    return fail("The selection must contain a complete word");
  }
  std::string out;
  out.reserve(line.size() - (*end - *start) + replacement.size());
  out.append(line.substr(0, *start)).append(replacement).append(line.substr(*end));
  return out;
}

WholeWordReplacement replace_whole_words(std::string_view text, std::string_view needle,
                                         std::string_view replacement) {
  WholeWordReplacement out;
  // An empty needle would be found at the same place again and again, as the search moves on by
  // the needle's length, and the loop would never end.
  if (needle.empty()) {
    out.text = std::string(text);
    return out;
  }
  // First byte of `text` not yet written to `out`. Skipped matches leave it alone, so they are
  // copied unchanged along with the next stretch.
  std::size_t copied = 0;
  // The search resumes after the whole match even when it was skipped: for "aa" in "aaaa" it tries
  // bytes 0 and 2 but not 1, and replaces nothing.
  for (std::size_t at = text.find(needle); at != std::string_view::npos;
       at = text.find(needle, at + needle.size())) {
    const std::size_t after = at + needle.size();
    if (word_char_before(text, at) || word_char_after(text, after)) continue;
    out.text.append(text.substr(copied, at - copied)).append(replacement);
    copied = after;
    ++out.count;
  }
  out.text.append(text.substr(copied));
  return out;
}

Result<CorrectionResult> correct_transcript_span(database::DbPool& pool,
                                                 const CorrectTranscriptSpanRequest& request,
                                                 const std::optional<std::string>& live_meeting_id,
                                                 bool include_speaker_names,
                                                 EffectiveVocabularySource& source) {
  auto selection = clean_term_text(request.from);
  auto chosen = clean_term_text(request.term);
  if (!selection || !chosen) return fail("Nothing to correct");
  const CleanedCorrection cleaned{std::move(*selection), std::move(*chosen)};

  // Declared outside the block so that the outcome outlives the writer and the transaction.
  CorrectionResult result;
  {
    VORMA_ASSIGN_OR_RETURN(auto writer, pool.lock_writer());
    auto tx = writer.connection().begin();
    if (!tx) return fail("Failed to begin correct-span txn: {}", tx.error().message);
    // An error leaves the function with the transaction uncommitted. `tx` is declared after
    // `writer`, so it is destroyed first, while the connection is still held.
    VORMA_ASSIGN_OR_RETURN(auto outcome, rewrite_and_learn(writer.connection(), request, cleaned));
    if (auto committed = database::commit_transaction(*tx); !committed) {
      return fail("Failed to commit correct-span txn: {}", committed.error().message);
    }
    result.outcome = std::move(outcome);
  }
  // Runs after the commit so that the source can see the newly learned term, and without this
  // function still holding the writer.
  result.vocabulary = source.effective_vocabulary(pool, live_meeting_id, include_speaker_names);
  return result;
}

Result<CorrectionOptions> correction_options(database::DbPool& pool, std::string_view segment_id,
                                             std::string_view selected) {
  auto cleaned = clean_term_text(selected);
  if (!cleaned) return fail("Nothing to correct");

  std::uint64_t total = 0;
  {
    VORMA_ASSIGN_OR_RETURN(auto writer, pool.lock_writer());
    VORMA_ASSIGN_OR_RETURN(auto line, load_line(writer.connection(), segment_id));
    VORMA_ASSIGN_OR_RETURN(auto lines,
                           lines_containing(writer.connection(), line.meeting_id, *cleaned));
    for (const auto& candidate : lines) {
      // Replaces the word with itself just to get the count; the resulting text is dropped.
      total += replace_whole_words(candidate.text, *cleaned, *cleaned).count;
    }
  }

  VORMA_ASSIGN_OR_RETURN(auto terms, list_global_vocabulary(pool));
  // The selected place is not an additional one, so it is taken off. The test for 0 keeps the
  // unsigned value from wrapping when the selection is only part of a word.
  return CorrectionOptions{std::move(terms), total > 0 ? total - 1 : 0};
}

} // namespace vorma::app::transcript

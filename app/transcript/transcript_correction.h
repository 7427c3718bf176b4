// Correcting a misheard word or phrase in a stored transcript: the selected span
// of one line, or every whole-word occurrence in the meeting, is rewritten with
// the chosen spelling (its word timings carried over), and the vocabulary learns
// the correction, all in one transaction. Also the preview the correction menu
// asks for first: the terms to suggest and how many other places hold the word.
//
//   auto done = correct_transcript_span(pool, request, live_meeting, true, *source);
//   if (done) engine.set_session_vocabulary(std::move(done->vocabulary));
//
// Both calls hold the writer and block: run them on the blocking pool. Positions
// from the front end count UTF-16 code units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/transcript/transcript_relabel.h"
#include "app/transcript/vocabulary_learning.h"
#include "vorma-core/error.h"
#include "vorma-inference/vocab/vocabulary_term.h"

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::transcript {

class EffectiveVocabularySource;

using inference::vocab::VocabularyTerm;

struct CorrectTranscriptSpanRequest {
  std::string segment_id;      // "segmentId"
  std::string from;            // the selected text as the user saw it
  std::string term;            // the spelling to put in its place
  std::uint64_t start_utf16{}; // "startUtf16"
  std::uint64_t end_utf16{};   // "endUtf16", exclusive
  bool replace_all = false;    // "replaceAll": every whole-word occurrence in the meeting
  bool operator==(const CorrectTranscriptSpanRequest&) const = default;
};

using CorrectedSegment = RelabeledSegment;

struct CorrectionOutcome {
  std::vector<CorrectedSegment> changed; // in the order rewritten
  std::uint64_t occurrences_replaced = 0;
  bool term_created = false;
  bool alias_learned = false; // exactly when the status is Learned
  CorrectionLearningStatus learning_status = CorrectionLearningStatus::Learned;
};

struct CorrectionResult {
  CorrectionOutcome outcome;
  // What the live meeting's engine should use now.
  std::vector<VocabularyTerm> vocabulary;
};

struct CorrectionOptions {
  std::vector<VocabularyTerm> terms; // the whole global vocabulary
  std::uint64_t additional_matches = 0;
};

// Letters and digits (Unicode Alphabetic or a numeric category), hyphen-minus,
// apostrophe, U+2010, U+2011 and U+2019. Everything else separates words.
bool is_word_char(char32_t c);

// The byte offset of the position `offset_utf16` UTF-16 units into `text`; none
// when it falls inside a character (between a surrogate pair) or past the end.
std::optional<std::size_t> utf16_to_byte_offset(std::string_view text, std::uint64_t offset_utf16);

// `line` with the span [start, end) (UTF-16 units) replaced, after checking that
// the span is where it was, holds exactly `expected` and is a whole word. Errors:
// "The selected transcript position is no longer valid", "The selected
// transcript text has changed", "The selection must contain a complete word".
Result<std::string> apply_span_correction(std::string_view line, std::string_view expected,
                                          std::string_view replacement, std::uint64_t start_utf16,
                                          std::uint64_t end_utf16);

struct WholeWordReplacement {
  std::string text;
  std::uint64_t count = 0;
  bool operator==(const WholeWordReplacement&) const = default;
};

// Replaces the case-sensitive, non-overlapping occurrences of `needle` that have
// no word character right before or after them.
WholeWordReplacement replace_whole_words(std::string_view text, std::string_view needle,
                                         std::string_view replacement);

// The correction, all or nothing, then the effective vocabulary of
// `live_meeting_id` from `source`. Errors: "Nothing to correct", "Segment {id}
// not found", "Failed to load segment {id}: {}", "Failed to begin correct-span
// txn: {}", "Failed to prepare occurrence query: {}", "Failed to query
// occurrences: {}", "Failed to collect occurrences: {}", "\"{from}\" not found
// in the transcript", "Failed to commit correct-span txn: {}", the span checks'
// texts and those of the learning and the line rewrite.
Result<CorrectionResult> correct_transcript_span(database::DbPool& pool,
                                                 const CorrectTranscriptSpanRequest& request,
                                                 const std::optional<std::string>& live_meeting_id,
                                                 bool include_speaker_names,
                                                 EffectiveVocabularySource& source);

// The global vocabulary and the number of whole-word occurrences of `selected`
// in the line's meeting beyond the selected one (never below 0). Errors:
// "Nothing to correct", the segment and occurrence errors above, and those of
// `list_global_vocabulary`.
Result<CorrectionOptions> correction_options(database::DbPool& pool, std::string_view segment_id,
                                             std::string_view selected);

} // namespace vorma::app::transcript

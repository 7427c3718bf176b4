// The front end's transcript corrections ("Correct to…" in the transcript's menu):
// the options shown when the correction box opens, and the correction itself,
// which then gives the live engine the vocabulary that now applies and tells
// the windows that the transcript changed.
//
//   {"db_get_transcript_correction_options", 12, Async,
//   &db_get_transcript_correction_options_command},
//   {"db_correct_transcript_span", 12, Async, &db_correct_transcript_span_command},
#pragma once

#include "app/commands/command_result.h"
#include "app/transcript/transcript_correction.h"
#include "vorma-core/json.h"

namespace vorma::app {
class CommandContext;
}

namespace vorma::app::transcript {

// {"text", then only what the term has: "weight" (null when not finite),
// "aliases", "tokenIds", "ctcTokenIds"}.
OrderedJson vocabulary_term_json(const VocabularyTerm& term);

// A `request` argument: an object with the six keys (others ignored) or an array
// of the six values in order. The offsets take only non-negative JSON integers.
Result<CorrectTranscriptSpanRequest> correction_request_from_json(const Json& value);

// {"changed": [{"segmentId","text","wordTimings"}], "occurrencesReplaced",
// "termCreated", "aliasLearned", "learningStatus"}.
OrderedJson correction_outcome_json(const CorrectionOutcome& outcome);

// `segmentId`, `from`: answers {"terms": [...], "additionalMatches": n}; emits nothing.
CommandResult db_get_transcript_correction_options_command(CommandContext& call);

// `request`: answers the outcome. After a success only: the engine gets the new
// vocabulary, then `db:invalidated` ["transcript"] goes out.
CommandResult db_correct_transcript_span_command(CommandContext& call);

} // namespace vorma::app::transcript

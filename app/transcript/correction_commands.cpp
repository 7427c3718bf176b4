/*
 * Turns the front end's correction requests into calls on the transcript code and the results back
 * into JSON. A request is first brought to six values in a fixed order, whether it came as an
 * object or an array, and then checked value by value. The correction command reads the live state
 * before its blocking job and, once the job has succeeded, updates the engine and announces the
 * change. The options command only reads.
 */
#include "app/transcript/correction_commands.h"

#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "app/commands/command_context.h"
#include "app/database/invalidation.h"
#include "app/frame/app_handle.h"
#include "app/frame/blocking.h"
#include "app/frame/state.h"
#include "app/transcript/live_vocabulary.h"

namespace vorma::app::transcript {

namespace {

// The order here is a contract: it gives the positions of the array form and the indexes that
// request_from_values uses, so the two must change together.
constexpr std::array<const char*, 6> kRequestKeys = {"segmentId",  "from",     "term",
                                                     "startUtf16", "endUtf16", "replaceAll"};

Result<std::string> text_value(const Json& value, const char* key) {
  if (!value.is_string()) return fail("`{}` must be a string, got {}", key, value.type_name());
  return value.get<std::string>();
}

// Only JSON integers: -1, 2.5 and 3.0 are all refused.
Result<std::uint64_t> offset_value(const Json& value, const char* key) {
  // The unsigned case comes first because an unsigned value also counts as an integer, and one
  // above the signed 64-bit range would turn negative if read as int64_t. The second case serves
  // values held as signed, such as those built from a C++ int.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    if (number < 0) return fail("`{}` must not be negative", key);
    return static_cast<std::uint64_t>(number);
  }
  return fail("`{}` must be a non-negative integer, got {}", key,
              value.is_number_float() ? "a floating-point number" : value.type_name());
}

// All six pointers must be set. The values are checked in key order, so the first bad one decides
// the error text. The strings are copied, so the request does not depend on the JSON it came from.
Result<CorrectTranscriptSpanRequest> request_from_values(const std::array<const Json*, 6>& v) {
  CorrectTranscriptSpanRequest request;
  VORMA_ASSIGN_OR_RETURN(auto segment, text_value(*v[0], kRequestKeys[0]));
  VORMA_ASSIGN_OR_RETURN(auto from, text_value(*v[1], kRequestKeys[1]));
  VORMA_ASSIGN_OR_RETURN(auto term, text_value(*v[2], kRequestKeys[2]));
  VORMA_ASSIGN_OR_RETURN(auto start, offset_value(*v[3], kRequestKeys[3]));
  VORMA_ASSIGN_OR_RETURN(auto end, offset_value(*v[4], kRequestKeys[4]));
  if (!v[5]->is_boolean()) return fail("`replaceAll` must be a boolean, got {}", v[5]->type_name());
  request.segment_id = std::move(segment);
  request.from = std::move(from);
  request.term = std::move(term);
  request.start_utf16 = start;
  request.end_utf16 = end;
  request.replace_all = v[5]->get<bool>();
  return request;
}

} // namespace

OrderedJson vocabulary_term_json(const VocabularyTerm& term) {
  OrderedJson out = OrderedJson::object();
  out["text"] = term.text;
  // JSON has no NaN or infinity, so such a weight is written as null, while a term without a
  // weight gets no key at all.
  if (term.weight)
    out["weight"] = std::isfinite(*term.weight) ? OrderedJson(*term.weight) : nullptr;
  if (term.aliases) out["aliases"] = *term.aliases;
  if (term.token_ids) out["tokenIds"] = *term.token_ids;
  if (term.ctc_token_ids) out["ctcTokenIds"] = *term.ctc_token_ids;
  return out;
}

Result<CorrectTranscriptSpanRequest> correction_request_from_json(const Json& value) {
  // These point into `value`, which stays alive until request_from_values has copied what it
  // needs.
  std::array<const Json*, 6> values{};
  if (value.is_array()) {
    if (value.size() != values.size())
      return fail("expected an array of 6 values, got {}", value.size());
    for (std::size_t i = 0; i < values.size(); ++i)
      values[i] = &value[i];
  } else if (value.is_object()) {
    for (std::size_t i = 0; i < values.size(); ++i) {
      auto found = value.find(kRequestKeys[i]);
      // Keys are looked for before any type is checked, so a missing `replaceAll` is reported even
      // when `segmentId` is a number. A key holding null counts as present and is refused later by
      // its type.
      if (found == value.end()) return fail("missing field `{}`", kRequestKeys[i]);
      values[i] = &*found;
    }
  } else {
    return fail("expected a correction request, got {}", value.type_name());
  }
  return request_from_values(values);
}

OrderedJson correction_outcome_json(const CorrectionOutcome& outcome) {
  OrderedJson changed = OrderedJson::array();
  for (const auto& line : outcome.changed) {
    OrderedJson entry = OrderedJson::object();
    entry["segmentId"] = line.segment_id;
    entry["text"] = line.text;
    // The key is written in either case, so a changed line without timings carries null.
    entry["wordTimings"] = line.word_timings ? OrderedJson(*line.word_timings) : nullptr;
    changed.push_back(std::move(entry));
  }
  OrderedJson out = OrderedJson::object();
  out["changed"] = std::move(changed);
  out["occurrencesReplaced"] = outcome.occurrences_replaced;
  out["termCreated"] = outcome.term_created;
  out["aliasLearned"] = outcome.alias_learned;
  out["learningStatus"] = learning_status_name(outcome.learning_status);
  return out;
}

CommandResult db_get_transcript_correction_options_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto segment_id, call.arg<std::string>("segmentId"));
  VORMA_ASSIGN_OR_RETURN(auto from, call.arg<std::string>("from"));
  VORMA_ASSIGN_OR_RETURN(auto pool, call.library());
  // The job captures copies, so it refers to nothing on this function's stack.
  VORMA_ASSIGN_OR_RETURN(auto options,
                         run_blocking<CorrectionOptions>(call.app(), [pool, segment_id, from] {
                           return correction_options(*pool, segment_id, from);
                         }));
  OrderedJson terms = OrderedJson::array();
  for (const auto& term : options.terms)
    terms.push_back(vocabulary_term_json(term));
  OrderedJson out = OrderedJson::object();
  out["terms"] = std::move(terms);
  out["additionalMatches"] = options.additional_matches;
  return out;
}

CommandResult db_correct_transcript_span_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto value, call.arg<Json>("request"));
  auto request = correction_request_from_json(value);
  if (!request) {
    return fail("invalid args `request` for command `{}`: {}", call.command(),
                request.error().message);
  }
  VORMA_ASSIGN_OR_RETURN(auto state, call.state());
  VORMA_ASSIGN_OR_RETURN(auto pool, call.library());

  // The meeting and the live parts are settled before the job starts. The job is given only the
  // vocabulary source, and the engine is touched after it has finished.
  const VocabularyMoment moment = vocabulary_moment(*state);
  const LiveVocabulary live = live_vocabulary_of(call.app());
  VORMA_ASSIGN_OR_RETURN(auto done,
                         run_blocking<CorrectionResult>(call.app(), [pool, request = *request,
                                                                     moment, source = live.source] {
                           return correct_transcript_span(*pool, request, moment.meeting_id,
                                                          moment.include_speaker_names, *source);
                         }));

  // A failed job has already returned above, so neither the engine nor the windows hear of it.
  // Only the vocabulary is moved out of `done`; the outcome is still whole for the answer below.
  live.engine->set_session_vocabulary(std::move(done.vocabulary));
  database::emit_db_invalidated(call.app(), {database::DbDomain::Transcript});
  return correction_outcome_json(done.outcome);
}

} // namespace vorma::app::transcript

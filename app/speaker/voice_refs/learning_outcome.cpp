/*
 * Builds the JSON payloads that tell the windows what voice learning did and sends each under its
 * event name. Keys keep the order in which they are assigned, so moving a line changes the text
 * that is sent. An enrolment run reuses the payload of a single stored reference, then adds its
 * declined channels and ends by invalidating the speakers data. The results of sending are
 * discarded, so a caller does not learn of a failed announcement.
 */
#include "app/speaker/voice_refs/learning_outcome.h"

#include <cmath>

#include "app/database/invalidation.h"
#include "app/speaker/clip_extractor.h"
#include "vorma-core/json.h"

namespace vorma::app::speaker {
namespace {

// "created" for a planned primary reference, else why none was planned.
std::string_view voice_ref_action(std::uint8_t plan_result) {
  // One byte holds either the planned value or a skip reason, hence the cast. Only a too short
  // line gets a name of its own; full slots, for example, end up as "skipped_other".
  if (plan_result == kPlanned) return "created";
  if (plan_result == static_cast<std::uint8_t>(PlanSkipReason::TooShort))
    return "skipped_too_short";
  return "skipped_other";
}

OrderedJson finite_or_null(double value) {
  // JSON has no NaN or infinity, so both become an explicit null and the key stays present.
  return std::isfinite(value) ? OrderedJson(value) : OrderedJson(nullptr);
}

} // namespace

void emit_learning_outcome(AppHandle& app, std::string_view speaker_id,
                           const ReassignOutcome& outcome) {
  OrderedJson payload = OrderedJson::object();
  payload["speakerId"] = std::string(speaker_id);
  payload["speakerLabel"] = optional_json(outcome.speaker_label);
  payload["speakerHadRefsBefore"] = outcome.speaker_had_refs_before;
  payload["voiceRefAction"] = std::string(voice_ref_action(outcome.plan_result));
  payload["segmentDurationSeconds"] = finite_or_null(outcome.segment_duration_seconds);
  // Sent with every outcome, so a 5.0 second line arrives together with the 7.0 it would have
  // needed.
  payload["minRequiredSeconds"] = kMinReferenceSeconds;
  (void)database::emit_to_windows(app, "voice_reference:learning_outcome", payload);
}

void record_learning_outcome(AppHandle& app, const store::VoiceReferenceInfo& info,
                             const std::optional<std::string>& speaker_label,
                             const std::optional<std::string>& meeting_id, bool automatic) {
  OrderedJson payload = OrderedJson::object();
  payload["speakerId"] = info.speaker_id;
  payload["slot"] = info.slot;
  payload["hasAudio"] = info.has_audio;
  payload["duration"] = finite_or_null(info.duration);
  payload["speakerLabel"] = optional_json(speaker_label);
  // Taken from the argument, not from the reference's own meeting field, and the two may differ.
  payload["meetingId"] = optional_json(meeting_id);
  payload["automatic"] = automatic;
  payload["unclear"] = info.ambiguous;
  (void)database::emit_to_windows(app, "voice_reference:created", payload);
}

void emit_enrol_outcomes(AppHandle& app, std::string_view meeting_id,
                         const AutoEnrolResult& result) {
  // Wrapped once because the call below takes an optional. It always holds a value, so the
  // dereference for declined channels is valid.
  const std::optional<std::string> meeting(meeting_id);
  for (const auto& created : result.created)
    record_learning_outcome(app, created, std::nullopt, meeting, true);
  for (const auto& declined : result.declined) {
    OrderedJson payload = OrderedJson::object();
    payload["speakerId"] = declined.speaker_id;
    payload["speakerLabel"] = optional_json(declined.speaker_label);
    payload["channel"] = declined.channel;
    payload["reason"] = std::string(decline_reason_name(declined.reason));
    payload["meetingId"] = *meeting;
    (void)database::emit_to_windows(app, "voice_reference:enrol_declined", payload);
  }
  // Also after a run that did nothing: the speaker pages refresh their state.
  database::emit_db_invalidated(app, {database::DbDomain::Speakers});
}

} // namespace vorma::app::speaker

// Announcing what voice learning did: the outcome of a manual correction,
// each stored reference, and each channel an enrolment declined.
//
//   emit_learning_outcome(app, speaker_id, outcome);
//   record_learning_outcome(app, info, label, meeting_id, /*automatic=*/false);
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/speaker/store/voice_refs.h"
#include "app/speaker/voice_refs/plan.h"
#include "app/speaker/voice_refs/result.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::speaker {

// `voice_reference:learning_outcome`.
void emit_learning_outcome(AppHandle& app, std::string_view speaker_id,
                           const ReassignOutcome& outcome);

// `voice_reference:created`.
void record_learning_outcome(AppHandle& app, const store::VoiceReferenceInfo& info,
                             const std::optional<std::string>& speaker_label,
                             const std::optional<std::string>& meeting_id, bool automatic);

// `voice_reference:created` per created reference (automatic), then
// `voice_reference:enrol_declined` per declined channel.
void emit_enrol_outcomes(AppHandle& app, std::string_view meeting_id,
                         const AutoEnrolResult& result);

} // namespace vorma::app::speaker

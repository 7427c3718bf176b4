#include "app/speaker/voice_refs/learning_outcome.h"

// Placeholder until this module is built.
namespace vorma::app::speaker {

void emit_learning_outcome(AppHandle& app, std::string_view speaker_id,
                           const ReassignOutcome& outcome) {}

void record_learning_outcome(AppHandle& app, const store::VoiceReferenceInfo& info,
                             const std::optional<std::string>& speaker_label,
                             const std::optional<std::string>& meeting_id, bool automatic) {}

void emit_enrol_outcomes(AppHandle& app, std::string_view meeting_id,
                         const AutoEnrolResult& result) {}

} // namespace vorma::app::speaker

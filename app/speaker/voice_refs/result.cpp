#include "app/speaker/voice_refs/result.h"

// Placeholder until this module is built.
namespace vorma::app::speaker {

std::string_view decline_reason_name(DeclineReason reason) { return {}; }

} // namespace vorma::app::speaker

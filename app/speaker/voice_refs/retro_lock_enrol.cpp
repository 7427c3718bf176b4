#include "app/speaker/voice_refs/retro_lock_enrol.h"

// Placeholder until this module is built.
namespace vorma::app::speaker {

void retro_lock_enrol(AppHandle& app, AppState& state, std::string_view meeting_id,
                      std::string_view channel) {}

} // namespace vorma::app::speaker

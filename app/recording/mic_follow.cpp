#include "app/recording/mic_follow.h"

namespace vorma::app::recording {

void poke_mic_follow(AppHandle&) {}
void notify_mic_choice(AppHandle&) {}
MicDecision desired_mic(const MicDecisionInputs&) { return {}; }
std::optional<std::string> start_mic_for(AppHandle&, std::optional<AppIndex>) { return std::nullopt; }
void fill_device_chips(AppHandle&, LiveOutlook&) {}

} // namespace vorma::app::recording

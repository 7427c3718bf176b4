// After the user edits the call apps: what is on the microphone is classified
// again at once, and the recording's call link and held arrivals follow.
#pragma once

#include "app/recording/monitor_state.h"

namespace vorma::app::recording {

void reclassify_mic_users(MonitorState& state);

} // namespace vorma::app::recording

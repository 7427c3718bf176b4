// After the user edits the call apps: what is on the microphone is classified
// again at once, and the recording's call link and held arrivals follow.
//
//   reclassify_mic_users(state);   // on the call-apps-change signal
#pragma once

#include "app/recording/monitor_state.h"

namespace vorma::app::recording {

// `link` after an edit, given the apps that are call apps now (`valid`) and
// the apps on the microphone before and after it. A waiting link keeps only
// valid candidates (none left: no link) and never binds to an app the edit
// just made recognisable; an app link ends when its app is no call app any
// more or left the microphone with the edit.
session::CallLink filter_link_apps(const session::CallLink& link, AppSet valid, AppSet before,
                                   AppSet after);

// Classifies the last reading again, publishes it, and applies the edit to
// the starting, live and parked recordings' links; an armed grace ends when
// the live recording lost its link.
void reclassify_mic_users(MonitorState& state);

} // namespace vorma::app::recording

#include "app/recording/mic_monitor.h"

namespace vorma::app::recording {

void process_snapshot(MonitorState&, const MicUsersSnapshot&) {}
void handle_session_change(MonitorState&) {}
void mic_monitor_loop(AppHandle&) {}

} // namespace vorma::app::recording

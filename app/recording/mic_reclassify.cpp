#include "app/recording/mic_reclassify.h"

namespace vorma::app::recording {

void reclassify_mic_users(MonitorState&) {}

} // namespace vorma::app::recording

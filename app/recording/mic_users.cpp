#include "app/recording/mic_users.h"

namespace vorma::app::recording {

CaptureUsers mic_users_from_read(const CaptureRead&) { return {}; }
MicUsers classify_mic_users(const KnownAppsView&, const std::set<std::string>&) { return {}; }
AppSummary summarise_app_labels(const std::vector<std::string>&, bool) { return {"none", {}, false}; }
AppSummary describe_detected_apps(const MicUsers&) { return {"none", {}, false}; }
std::string app_set_text(const KnownAppsView&, AppSet) { return "none"; }

} // namespace vorma::app::recording

#include "app/recording/startup_probe.h"

namespace vorma::app::recording {

void startup_call_probe(AppHandle&, const std::optional<CaptureUsers>&) {}
void raise_call_prompt(AppHandle&, std::string, std::string, AppSummary, AppSet) {}
std::uint32_t auto_stop_grace_seconds(AppHandle&) { return 1; }

} // namespace vorma::app::recording

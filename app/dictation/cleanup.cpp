// Stand-in bodies; the clean-up is built next.
#include "app/dictation/cleanup.h"

namespace vorma::app::dictation {

std::string cleanup_prompt_from_body(const std::optional<std::string>&) { return {}; }
std::string cleanup_system_prompt(const settings::Settings&) { return {}; }
std::optional<std::string> run_cleanup_blocking(AppHandle&, const CleanupRequest&) {
  return std::nullopt;
}

} // namespace vorma::app::dictation

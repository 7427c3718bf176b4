#include "app/agent_window/wrap/prompt.h"

namespace vorma::app::agent_window {

std::size_t meeting_word_count(const std::vector<TranscriptLine>&) { return 0; }
std::string write_up_prompt(const std::vector<TranscriptLine>&, const std::filesystem::path&,
                            const ClockReading&) {
  return {};
}

} // namespace vorma::app::agent_window

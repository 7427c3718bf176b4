#include "app/agent_window/answer/spoken_text.h"

#include <utility>

// Stand-in body until the splitting step is written.
namespace vorma::app::agent_window {

SpokenCut clean_spoken_text(std::string& pending, const std::vector<std::string_view>&) {
  return {std::exchange(pending, {}), std::nullopt};
}

} // namespace vorma::app::agent_window

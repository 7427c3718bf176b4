// One chunk of a written answer rewritten to sound natural read aloud: list
// markers, time citations, emphasis marks and stray spacing removed, paths
// said as "a file" and links as "a link". Nothing when the chunk holds
// nothing worth saying.
//
//   spoken_text_passes("See src/main.rs.")  // "See a file."
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorma::app::agent_window {

std::optional<std::string> spoken_text_passes(std::string_view chunk);

} // namespace vorma::app::agent_window

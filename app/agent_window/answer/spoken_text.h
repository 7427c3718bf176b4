// The splitting step of a streamed reply: the text up to the earliest of some
// tags, or, when no tag is there yet, the text that can safely be given on
// (everything but an end that may be the start of a tag).
//
//   std::string pending = "Hello <spo";
//   auto cut = clean_spoken_text(pending, {"<spoken>"});  // {"Hello ", none}; pending "<spo"
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorma::app::agent_window {

struct SpokenCut {
  std::string text;               // given on, removed from `pending`
  std::optional<std::string> tag; // the tag found (removed too), or none
};

SpokenCut clean_spoken_text(std::string& pending, const std::vector<std::string_view>& tags);

} // namespace vorma::app::agent_window

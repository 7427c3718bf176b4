#include "app/agent_window/answer/spoken_text.h"

#include <algorithm>

namespace vorma::app::agent_window {
namespace {

// The earliest tag of the list in `text` (equal starts: the smaller tag byte
// by byte, so of two where one begins the other, the shorter), or none.
std::optional<std::pair<std::size_t, std::string_view>>
earliest_tag(std::string_view text, const std::vector<std::string_view>& tags) {
  std::optional<std::pair<std::size_t, std::string_view>> best;
  for (std::string_view tag : tags) {
    // An empty tag would be found everywhere and never shorten the text.
    if (tag.empty()) continue;
    const std::size_t at = text.find(tag);
    if (at == std::string_view::npos) continue;
    if (!best || at < best->first || (at == best->first && tag < best->second)) best = {at, tag};
  }
  return best;
}

// How many bytes at the end of `text` may still grow into one of the tags: the
// longest proper beginning of a tag that `text` ends with.
std::size_t held_back(std::string_view text, const std::vector<std::string_view>& tags) {
  std::size_t held = 0;
  for (std::string_view tag : tags) {
    if (tag.empty()) continue;
    for (std::size_t k = std::min(tag.size() - 1, text.size()); k > held; --k) {
      if (text.ends_with(tag.substr(0, k))) {
        held = k;
        break;
      }
    }
  }
  return held;
}

} // namespace

SpokenCut clean_spoken_text(std::string& pending, const std::vector<std::string_view>& tags) {
  if (const auto found = earliest_tag(pending, tags)) {
    const auto [at, tag] = *found;
    SpokenCut cut{pending.substr(0, at), std::string(tag)};
    pending.erase(0, at + tag.size());
    return cut;
  }
  // The tags are ASCII, so whatever is held back starts on a character boundary.
  const std::size_t given = pending.size() - held_back(pending, tags);
  SpokenCut cut{pending.substr(0, given), std::nullopt};
  pending.erase(0, given);
  return cut;
}

} // namespace vorma::app::agent_window

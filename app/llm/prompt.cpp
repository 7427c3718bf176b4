/*
 * Turns the speaker ids on transcript segments into display names: one read of the speaker store
 * builds the id-to-label map, and each segment is then looked up in it without another read. The
 * returned views point into that map or at literals, so the map must outlive them.
 */
#include "app/llm/prompt.h"

#include <set>

#include "app/speaker/store/speaker_listing.h"
#include "app/transcript/segments.h"
#include "vorma-core/log.h"

namespace vorma::app::llm {

namespace {
constexpr std::string_view kTarget = "vorma_app::llm::prompt";
}

SpeakerLabels fetch_speaker_labels(database::DbPool& pool,
                                   std::span<const transcript::Segment> segments) {
  std::set<std::string_view> named;
  for (const auto& segment : segments)
    if (segment.speaker_id) named.insert(*segment.speaker_id);
  SpeakerLabels labels;
  if (named.empty()) return labels;
  auto speakers = speaker::store::find_speakers(pool, {});
  if (!speakers) {
    log::error(kTarget, "Failed to fetch speakers for prompt: {}", speakers.error().message);
    return labels;
  }
  for (auto& speaker : *speakers)
    if (speaker.label && named.contains(speaker.id))
      labels.emplace(std::move(speaker.id), std::move(*speaker.label));
  return labels;
}

std::string_view segment_speaker_label(const transcript::Segment& segment,
                                       const SpeakerLabels& labels) {
  if (segment.speaker_id) {
    // An id that the map lacks ends as "Unassigned" even for a microphone segment; the source
    // counts only when there is no id.
    if (const auto found = labels.find(*segment.speaker_id); found != labels.end())
      return found->second;
    return "Unassigned";
  }
  return segment.source == "microphone" ? "Microphone" : "Unassigned";
}

} // namespace vorma::app::llm

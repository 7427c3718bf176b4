// How the matchers follow stored changes without a reload: a reference
// stored, a slot deleted, a speaker merged away, deleted or relabelled. Each
// takes the matcher's lock for its own length.
//
//   matcher_upsert_reference(*state->active_matcher, speaker_id, slot, embedding, label);
//   matcher_drop_slot(*state->candidate_matcher, speaker_id, 2);
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/speaker/matcher.h"

namespace vorma::app::speaker {

// Sets the reference of `slot` on the first entry of the speaker (appending
// it when the entry lacks the slot); the label is set only when the entry has
// none. A speaker without an entry gets one, appended at the end.
void matcher_upsert_reference(SpeakerMatcher& matcher, std::string_view speaker_id,
                              std::int32_t slot, std::span<const float> embedding,
                              std::optional<std::string> label);

// Removes the slot's references of the speaker's first entry; an entry left
// without references leaves the list. Unknown speaker or slot: nothing.
void matcher_drop_slot(SpeakerMatcher& matcher, std::string_view speaker_id, std::int32_t slot);

// Removes every entry of the speaker; the others keep their order.
void evict_speaker_from_matcher(SpeakerMatcher& matcher, std::string_view speaker_id);

// The first entry of the speaker gets the new label.
void matcher_rename_speaker(SpeakerMatcher& matcher, std::string_view speaker_id,
                            std::optional<std::string> label);

bool matcher_has_speaker(SpeakerMatcher& matcher, std::string_view speaker_id);

std::optional<std::string> cached_speaker_label(SpeakerMatcher& matcher,
                                                std::string_view speaker_id);

} // namespace vorma::app::speaker

// Extra voice references learnt alongside a manual correction: the longest
// lines the re-match has just given to the same speaker by a clear voice match
// fill the speaker's remaining free slots.
//
//   auto extras = choose_extra_references(pool, speaker_id, primary.slot, changes, extractor);
//   plan.voice_refs.insert(plan.voice_refs.end(), extras.begin(), extras.end());
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "app/speaker/clip_extractor.h"
#include "app/speaker/store/reassignment.h"
#include "app/speaker/voice_refs/rematch.h"

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::speaker {

// References (never ambiguous) for the free slots of `speaker_id` besides
// `primary_slot`, lowest slot first, from the sweep's flat reassignments to
// the speaker: re-read lines of at least 7 s with an unambiguous embedding
// that are not copied, longest first, whose carved clip reaches 7 s. A failed
// read only makes fewer references.
std::vector<store::PlannedVoiceRef> choose_extra_references(database::DbPool& pool,
                                                            std::string_view speaker_id,
                                                            std::int32_t primary_slot,
                                                            std::span<const SweepChange> changes,
                                                            const ClipExtractor& clip_source);

} // namespace vorma::app::speaker

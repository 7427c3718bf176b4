// After a reassignment transaction committed: the matchers follow what it
// stored and deleted, so live scoring sees the new references at once and
// never scores against a deleted one.
//
//   remember_committed_reference(*state.active_matcher, ref, label);
//   forget_evicted_references({active, candidate}, outcome.evicted_refs);
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "app/speaker/matcher.h"
#include "app/speaker/store/reassignment.h"
#include "app/speaker/store/voice_refs.h"

namespace vorma::app::speaker {

// What the front end is told about a reference the transaction stored.
store::VoiceReferenceInfo committed_reference_info(const store::PlannedVoiceRef& ref,
                                                   double created_at);

// The stored reference joins the matcher under its slot.
void remember_committed_reference(SpeakerMatcher& matcher, const store::PlannedVoiceRef& ref,
                                  const std::optional<std::string>& label);

// Each deleted (speaker, slot) leaves every listed matcher (null entries and
// repeats are passed over); each is logged once.
void forget_evicted_references(std::span<SpeakerMatcher* const> matchers,
                               std::span<const std::pair<std::string, std::int32_t>> evicted);

} // namespace vorma::app::speaker

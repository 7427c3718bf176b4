// What an automatic enrolment run learnt or declined, as announced after a
// stop and parked as receipts by the crash rescue.
//
//   AutoEnrolResult r = auto_enrol(state, *state.active_matcher, meeting_id, extractor, start);
//   for (const auto& d : r.declined) log(decline_reason_name(d.reason));
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/speaker/store/voice_refs.h"

namespace vorma::app::speaker {

enum class DeclineReason : std::uint8_t { NoDominantVoice = 0, TooSimilar = 1, NoUsableAudio = 2 };

// "no_dominant_voice", "too_similar", "no_usable_audio".
std::string_view decline_reason_name(DeclineReason reason);

struct DeclinedChannel {
  std::string speaker_id;
  std::optional<std::string> speaker_label;
  std::string channel; // "mic" or "system"
  DeclineReason reason = DeclineReason::NoDominantVoice;
  bool operator==(const DeclinedChannel&) const = default;
};

struct AutoEnrolResult {
  std::vector<store::VoiceReferenceInfo> created; // plan order
  std::vector<DeclinedChannel> declined;
  bool empty() const { return created.empty() && declined.empty(); }
  bool operator==(const AutoEnrolResult&) const = default;
};

} // namespace vorma::app::speaker

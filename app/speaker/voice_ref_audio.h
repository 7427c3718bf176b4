// Plain reads of voice material: the window of a transcript line that its
// voice is taken from, and the stored clip of a voice reference.
//
//   ClipWindow window = voice_ref_clip_window(segment);   // meeting seconds
//   auto clip = fetch_voice_reference_audio(pool, speaker_id, 0); // f32 LE bytes or nothing
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "vorma-core/error.h"

namespace vorma::app::database {
class DbPool;
}
namespace vorma::app::transcript {
struct Segment;
}

namespace vorma::app::speaker {

// Meeting seconds from `start`, lasting `length` (never negative).
struct ClipWindow {
  double start = 0;
  double length = 0;
  bool operator==(const ClipWindow&) const = default;
};

// The stored embedding window when the line has both its start and length
// (each negative value counts as 0), never running past the line's end; else
// the line itself capped at 10 s.
ClipWindow voice_ref_clip_window(const transcript::Segment& segment);

// The `audioClip` of the speaker's reference in `slot`: nothing when there is
// no such row or it has no clip. Failure: "Failed to fetch voice reference
// audio ({speaker}, slot {slot}): {cause}".
Result<std::optional<std::vector<std::uint8_t>>>
fetch_voice_reference_audio(database::DbPool& pool, std::string_view speaker_id, std::int32_t slot);

} // namespace vorma::app::speaker

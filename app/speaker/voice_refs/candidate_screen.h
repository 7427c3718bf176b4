// Which of a participant's lines on one channel may teach automatic enrolment
// their voice: long, clean lines with an embedding. At most 400 of them are
// clustered (the cubic clustering stays bounded); the rest only count towards
// the speech-time tally.
//
//   ScreenedCandidates s = screen_candidates(segments, "system", speaker_id, audio_start);
//   if (s.candidates.empty() && s.ambiguous) decline(DeclineReason::NoUsableAudio);
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace vorma::app::transcript {
struct Segment;
}

namespace vorma::app::speaker {

inline constexpr std::size_t kMaxClusteredCandidates = 400;

struct Candidate {
  std::size_t segment = 0; // position in the screened segment list
  double duration = 0;     // endTime - startTime
  std::vector<float> embedding;
  bool pickable = false; // starts at or after the first cuttable moment
};

struct OverflowCandidate {
  double duration = 0;
  std::vector<float> embedding;
};

struct ScreenedCandidates {
  std::vector<Candidate> candidates;       // segment order, at most 400
  std::vector<OverflowCandidate> overflow; // segment order
  // Some line met every condition but being unambiguous.
  bool ambiguous = false;
};

// A line qualifies when its source is `source`, its speaker is `speaker_id`,
// it lasts at least 7 s, has a non-empty embedding and is neither redacted
// nor ambiguous. Beyond 400 candidates the first 400 by `candidate_order`
// are clustered and an info line says so.
ScreenedCandidates screen_candidates(std::span<const transcript::Segment> segments,
                                     std::string_view source, std::string_view speaker_id,
                                     double audio_start);

// Whether candidate `a` comes before `b` when choosing the clustered ones:
// pickable first, then the longer (a NaN duration ties), then the lower index.
bool candidate_order(std::span<const Candidate> candidates, std::size_t a, std::size_t b);

} // namespace vorma::app::speaker

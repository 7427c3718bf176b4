// What automatic enrolment will learn from one finished meeting: for each
// locked channel whose roster is one participant other than the user, up to
// that participant's free slots of references cut from the dominant voice's
// lines, and the channels it declines with their reason. Reads only.
//
//   EnrolPlan plan = plan_auto_enrol(pool, meeting, lines_without_copies, extractor, start);
//   for (const store::PlannedVoiceRef& ref : plan.refs) insert(ref);
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/speaker/clip_extractor.h"
#include "app/speaker/store/reassignment.h"
#include "app/speaker/voice_refs/result.h"

namespace vorma::app::database {
class DbPool;
}
namespace vorma::app::meetings {
struct Meeting;
}
namespace vorma::app::transcript {
struct Segment;
}

namespace vorma::app::speaker {

// A planned reference is rejected when within this distance of another
// speaker's reference (stored, or planned earlier in the run).
inline constexpr float kCrossSpeakerDistance = 0.4f;

struct EnrolPlan {
  std::vector<store::PlannedVoiceRef> refs; // channel order, then order of acceptance
  std::vector<DeclinedChannel> declined;    // channel order, labels absent
};

// A locked channel to learn from and its sole participant.
struct EnrolChannel {
  std::string_view name;   // roster and lock name: "mic", "system"
  std::string_view source; // segment source: "microphone", "system"
  std::string speaker_id;
};

// Never fails: a failed read skips one channel or gives an empty plan.
// `segments` are the meeting's lines in start order without copied lines;
// only lines starting at or after `audio_start` are cut with `extractor`.
EnrolPlan plan_auto_enrol(database::DbPool& pool, const meetings::Meeting& meeting,
                          std::span<const transcript::Segment> segments,
                          const ClipExtractor& extractor, double audio_start);

// The mining step of `plan_auto_enrol` for channels already chosen, in
// order; a speaker named by two channels shares one set of slots across them.
EnrolPlan plan_enrol_channels(database::DbPool& pool, std::span<const EnrolChannel> channels,
                              std::span<const transcript::Segment> segments,
                              const ClipExtractor& extractor, double audio_start);

} // namespace vorma::app::speaker

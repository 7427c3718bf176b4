// The speaker names the meeting text of a prompt gives its lines.
//
//   SpeakerLabels labels = fetch_speaker_labels(pool, segments);
//   std::string_view who = segment_speaker_label(segment, labels);   // "Ann", "Microphone"
#pragma once

#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::transcript {
struct Segment;
}

namespace vorma::app::llm {

// Speaker id to label.
using SpeakerLabels = std::map<std::string, std::string, std::less<>>;

// Blocks (reads on a reader): the labels of the named speakers of `segments`
// (redacted ones too) that have one. Reads nothing when no segment names a
// speaker; a failed read is logged and gives no labels.
SpeakerLabels fetch_speaker_labels(database::DbPool& pool,
                                   std::span<const transcript::Segment> segments);

// The segment's speaker label when it is known; "Microphone" for a segment
// without a speaker from the microphone; "Unassigned" otherwise.
std::string_view segment_speaker_label(const transcript::Segment& segment,
                                       const SpeakerLabels& labels);

} // namespace vorma::app::llm

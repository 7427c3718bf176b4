// A meeting's insight statistics: the facts read for one computation, the
// pure computation of the meeting's totals and per-speaker tallies from its
// transcript, and the writers of the derived rows in `insight_meeting` and
// `insight_meeting_speaker`.
//
//   auto inputs = meeting_insight_rollup(tx.connection(), id);
//   if (inputs && *inputs)
//     if (auto rollup = compute_insights((*inputs)->meeting, (*inputs)->segments))
//       status = write_insight_rollup(tx.connection(), id, *rollup, /*frozen=*/false);
//
// Database operations run on a connection lent by the caller, inside its
// transaction; they never begin, commit or roll back.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-core/error.h"

namespace vorma::app::database {
class Connection;
}

namespace vorma::app::insights {

// The meeting facts one computation reads.
struct RollupMeeting {
  double started_at = 0;
  std::optional<double> ended_at;
  std::string source;
  // The conferencing label of the meeting's join link, else the stored value.
  std::optional<std::string> detected_app;
  std::string content_kind;
};

// One counted (non-redacted) transcript segment.
struct RollupSegment {
  std::optional<std::string> speaker_id;
  double start_time = 0;
  double end_time = 0;
  std::string text;
  std::optional<std::string> word_timings;
};

struct RollupInputs {
  RollupMeeting meeting;
  std::vector<RollupSegment> segments; // by startTime, endTime, id
};

// The tallies of one assigned speaker: one `insight_meeting_speaker` row.
struct SpeakerRollup {
  std::string speaker_id;
  std::int64_t word_count = 0;
  double speech_seconds = 0;
  std::int64_t turn_count = 0;
  double longest_turn_seconds = 0;
  std::int64_t question_count = 0;
  std::int64_t answer_count = 0;
  std::int64_t timed_words = 0;
  double timed_seconds = 0;

  bool operator==(const SpeakerRollup&) const = default;
};

// One meeting's figures: an `insight_meeting` row and its speakers, in
// ascending byte order of speaker id.
struct MeetingRollup {
  std::string source;
  std::vector<SpeakerRollup> speakers;
  std::optional<std::string> detected_app;
  double started_at = 0;
  double ended_at = 0;
  std::int64_t word_count = 0;
  double speech_seconds = 0;
  double unassigned_seconds = 0;
  std::int64_t question_count = 0;
};

// Gives the display label of a recognised conferencing join link, or nothing.
using ConferencingLabel = std::function<std::optional<std::string>(std::string_view url)>;

// Reads the meeting's facts and counted segments. Nothing when the meeting
// does not exist. `label` names the meeting's link; without one the
// conferencing services' own labels do (`conferencing_provider_label`).
// Failures: "Failed to read meeting {id} for insights: {}", "Failed to prepare
// insights segment read: {}", "Failed to read segments of {id} for insights: {}".
Result<std::optional<RollupInputs>> meeting_insight_rollup(database::Connection& conn,
                                                           std::string_view meeting_id,
                                                           const ConferencingLabel& label = {});

// The meeting's figures; nothing when it has no counted segments. Pure.
std::optional<MeetingRollup> compute_insights(const RollupMeeting& meeting,
                                              const std::vector<RollupSegment>& segments);

// Replaces the meeting's rows with `rollup` (computedAt now). Failures: those
// of `delete_insight_rollup`, "Failed to write insight_meeting for {id}: {}",
// "Failed to write speaker rollup for {id}: {}".
Status write_insight_rollup(database::Connection& conn, std::string_view meeting_id,
                            const MeetingRollup& rollup, bool frozen);

// Deletes the meeting's speaker rows, then its meeting row; gives how many
// rows went in all. Failures: "Failed to delete speaker rollups for {id}: {}",
// "Failed to delete rollup for {id}: {}".
Result<std::int64_t> delete_insight_rollup(database::Connection& conn, std::string_view meeting_id);

// Makes the meeting's statistics final before its row is deleted: writes a
// frozen rollup of a meeting with speech, removes the rows of an import or a
// meeting without speech, and on any failure keeps (and freezes) the rows
// that were there. Never fails: a failure is logged at warn level as
// "Insights recompute failed on delete: {}".
void freeze_insight_rollup(database::Connection& conn, std::string_view meeting_id,
                           const ConferencingLabel& label = {});

} // namespace vorma::app::insights

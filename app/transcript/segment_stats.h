// Summaries of a meeting's stored lines that other parts of the application
// ask for: talk time per speaker and source, a source's line count, a source's
// speech time with overlaps counted once, and whether lines arrived after a
// moment.
//
//   auto totals = talk_totals(pool, meeting_id);          // chrome: who spoke how long
//   auto speech = merged_speech_seconds(pool, id, "microphone");
//
// Each is one query on a borrowed connection and blocks: call it from the
// blocking pool or a worker thread. None writes; a row that cannot be read
// fails the whole call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::transcript {

// The talk time of one speaker on one source of a meeting.
struct TalkTotal {
  std::optional<std::string> speaker_id; // none: the lines without a speaker
  std::string source;                    // "microphone" or "system" as stored
  double seconds = 0;                    // sum of max(0, end - start)

  bool operator==(const TalkTotal&) const = default;
};

// {"speakerId":..., "source":..., "seconds":...}
void to_json(OrderedJson& json, const TalkTotal& total);

struct TalkTotals {
  std::vector<TalkTotal> totals;  // one per (speaker, source) with lines, in the database's order
  std::int64_t segment_count = 0; // every line of the meeting
};

// On a reader. Failures: "Failed to prepare talk_totals: {}", "Failed to query
// talk_totals for {id}: {}", "Malformed talk total: {}".
Result<TalkTotals> talk_totals(database::DbPool& pool, std::string_view meeting_id);

// On the writer: the meeting's lines of `source`. Failure: "Failed to count
// {source} segments for {id}: {}".
Result<std::int64_t> count_channel_segments(database::DbPool& pool, std::string_view meeting_id,
                                            std::string_view source);

// On the writer: the length of the union of the time spans of the meeting's
// lines of `source`; touching spans join, spans of no length or with a
// non-finite bound count nothing. Failures: "Failed to prepare merged speech
// query: {}", "Failed to query {source} speech for {id}: {}", "Malformed
// segment interval row: {}".
Result<double> merged_speech_seconds(database::DbPool& pool, std::string_view meeting_id,
                                     std::string_view source);

// On the writer: whether the meeting has a line (of `source` when given) whose
// createdAt is strictly later than `since`. Failure: "Failed to check for new
// segments: {}".
Result<bool> has_new_segments(database::DbPool& pool, std::string_view meeting_id,
                              std::optional<std::string_view> source, double since);

} // namespace vorma::app::transcript

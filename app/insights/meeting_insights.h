// One meeting's figures for the meeting view: recomputed from its transcript
// on every call (so they are current while the meeting waits in the
// recompute queue), one row per person who spoke, the speech nobody was
// matched to, and the user's typical meeting taken from the stored rows of
// every other meeting.
//
//   VORMA_ASSIGN_OR_RETURN(auto figures, meeting_insights(pool, id));
//   return figures ? meeting_insights_json(*figures) : OrderedJson(nullptr);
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

namespace vorma::app::insights {

struct MeetingPersonRow {
  std::string speaker_id;
  std::optional<std::string> label;
  std::int64_t color = 0;
  bool is_user = false;
  std::int64_t words = 0;
  std::int64_t turns = 0;
  double average_turn_seconds = 0;
  double longest_turn_seconds = 0;
  std::int64_t questions = 0;
  std::optional<double> words_per_minute;
};

// Medians over the other stored meetings; each is nothing without values.
struct MeetingTypical {
  std::optional<double> length_seconds;
  std::optional<double> your_share;
};

// The counted lines without a speaker.
struct NotMatchedFigures {
  double seconds = 0;
  std::int64_t words = 0;
  std::int64_t utterances = 0;
};

struct MeetingInsights {
  double length_seconds = 0;
  std::int64_t words = 0;
  std::optional<double> words_per_minute;
  std::int64_t people = 0;
  std::optional<double> not_matched_share;
  std::optional<double> your_share;
  bool import = false;
  std::optional<MeetingTypical> typical; // none for an import
  std::vector<MeetingPersonRow> people_rows; // most words first
  std::optional<NotMatchedFigures> not_matched;
};

// Reads on one reader in one read transaction. Nothing when the meeting does
// not exist or has no counted line. Failures: the rollup reader's texts,
// "Failed to prepare meeting insights speakers: {}", "Failed to read meeting
// insights speakers: {}", "Failed to read meeting baselines: {}".
Result<std::optional<MeetingInsights>> meeting_insights(database::DbPool& pool,
                                                        std::string_view meeting_id);

OrderedJson meeting_insights_json(const MeetingInsights& insights);

} // namespace vorma::app::insights

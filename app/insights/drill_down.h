// The meetings behind one figure of the insights screen: a bar of the
// series, a day, a cell of the week grid, a size band, a conferencing
// application, or the meetings with the most speech nobody was matched to.
// Membership uses the same periods, keys, cells and bands as the figures, so
// a list holds exactly the meetings its figure counted.
//
//   VORMA_ASSIGN_OR_RETURN(auto selection, insights_selection_from_json(args["selection"]));
//   VORMA_ASSIGN_OR_RETURN(auto rows, insights_meetings(pool, range, selection, now));
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/insights/snapshot/local_calendar.h"
#include "app/insights/snapshot/periods.h"
#include "app/insights/snapshot/rows.h"
#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::insights {

struct PeriodSelection {
  std::string key; // a series step's key in the range's unit
};
struct DaySelection {
  std::string date; // "%Y-%m-%d"
};
struct SlotSelection {
  std::int64_t weekday = 0; // Monday 0
  std::int64_t slot = 0;    // half hours from 08:00
};
struct SizeBandSelection {
  std::int64_t band = 0;
};
struct AppSelection {
  std::optional<std::string> app; // none: meetings without an application
};
struct MostUnmatchedSelection {};

using InsightsSelection = std::variant<PeriodSelection, DaySelection, SlotSelection,
                                       SizeBandSelection, AppSelection, MostUnmatchedSelection>;

// Reads the object tagged by "kind"; keys a kind does not know are ignored.
// The error says what is wrong ("missing field `band`", "unknown variant
// `week`, ...", "invalid value: integer `-1`, ...") for the caller to
// prefix with the argument it came from.
Result<InsightsSelection> insights_selection_from_json(const Json& value);

bool selection_matches(const InsightMeetingRow& row, const InsightsSelection& selection,
                       SeriesUnit unit);

struct InsightsMeetingRow {
  std::optional<std::string> meeting_id; // none for a deleted meeting's kept row
  std::optional<std::string> title;
  double started_at = 0;
  double seconds = 0; // endedAt - startedAt, unclamped
  std::int64_t people = 0;
  double unassigned_seconds = 0;
};

// The current period's meetings that match, in the order the screen lists
// them: a day's earliest first, the most unmatched speech first (five at
// most), else the latest first. Reads on a reader. Failures: the
// row loader's texts.
Result<std::vector<InsightsMeetingRow>> insights_meetings(database::DbPool& pool,
                                                          InsightsRange range,
                                                          const InsightsSelection& selection,
                                                          const InsightsNow& now);

OrderedJson insights_meetings_json(const std::vector<InsightsMeetingRow>& rows);

} // namespace vorma::app::insights

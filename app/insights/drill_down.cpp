/*
 * Finds the meetings behind a figure picked on the insights screen. The selection arrives as JSON
 * tagged by its kind and becomes a variant. insights_meetings then loads the rows of the current
 * period, keeps those accepted by the matches overload for that variant, orders them and reduces
 * them to the listed fields, which the last function writes as JSON.
 */
#include "app/insights/drill_down.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <utility>

#include <fmt/core.h>

#include "app/commands/command_context.h"
#include "app/database/pool.h"
#include "app/insights/numbers.h"
#include "app/insights/snapshot/breakdowns.h"

namespace vorma::app::insights {
namespace {

// Used only in the error text, so it has to be extended along with the branches of
// insights_selection_from_json.
constexpr std::string_view kKinds =
    "`period`, `day`, `slot`, `sizeBand`, `app`, `mostUnmatched`";

// A whole number of zero or more; a negative one is refused rather than read
// as a position that can never match.
Result<std::int64_t> count_member(const Json& object, std::string_view name) {
  VORMA_ASSIGN_OR_RETURN(const Json* value, json_field(object, name));
  // is_number_integer is also true of unsigned values, so this check has to come first. The limit
  // is tested before the cast, as 2^63 would otherwise turn negative.
  if (value->is_number_unsigned()) {
    const auto number = value->get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return fail("invalid value: integer `{}`, expected a non-negative integer", number);
    return static_cast<std::int64_t>(number);
  }
  if (value->is_number_integer())
    return fail("invalid value: integer `{}`, expected a non-negative integer",
                value->get<std::int64_t>());
  return invalid_json_type(*value, "a non-negative integer");
}

// A missing `app` and a null one both mean "no application".
Result<std::optional<std::string>> optional_string_member(const Json& object,
                                                          std::string_view name) {
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return invalid_json_type(*it, "a string or null");
  return std::optional<std::string>(it->get<std::string>());
}

// A meeting belongs to the local day on which it starts, even if it ends after midnight.
LocalDate local_date_of(const InsightMeetingRow& row) {
  return local_datetime_of(row.started_at).date;
}

// The row's key is built with the range's unit, so it can equal s.key only if the screen grouped
// by that same unit.
bool matches(const InsightMeetingRow& row, const PeriodSelection& s, SeriesUnit unit) {
  return period_key(unit, local_date_of(row)) == s.key;
}
bool matches(const InsightMeetingRow& row, const DaySelection& s, SeriesUnit) {
  return format_day(local_date_of(row)) == s.date;
}
// A meeting may cover several cells and is kept if one of them is the selected one, so it can turn
// up under each cell it touches.
bool matches(const InsightMeetingRow& row, const SlotSelection& s, SeriesUnit) {
  for (const WeekCell& cell : week_grid_cells(row.started_at, row.ended_at))
    if (cell.weekday == s.weekday && cell.slot == s.slot) return true;
  return false;
}
bool matches(const InsightMeetingRow& row, const SizeBandSelection& s, SeriesUnit) {
  return size_band(row.speaker_count) == s.band;
}
// An empty s.app stands for no application and never equals a row that names one.
bool matches(const InsightMeetingRow& row, const AppSelection& s, SeriesUnit) {
  return row.detected_app == s.app;
}
bool matches(const InsightMeetingRow& row, const MostUnmatchedSelection&, SeriesUnit) {
  return row.unassigned_seconds > 0;
}

// Orders the kept rows as the screen lists them; equal keys keep load order.
void order_rows(std::vector<const InsightMeetingRow*>& rows, const InsightsSelection& selection) {
  using Less = std::function<bool(const InsightMeetingRow*, const InsightMeetingRow*)>;
  // stable_sort needs a strict weak ordering, which a bare > on doubles no longer gives once a NaN
  // is among them; keep to the total_ helpers when changing a key.
  Less less = [](const InsightMeetingRow* a, const InsightMeetingRow* b) {
    return total_greater(a->started_at, b->started_at);
  };
  if (std::holds_alternative<DaySelection>(selection)) {
    less = [](const InsightMeetingRow* a, const InsightMeetingRow* b) {
      return total_less(a->started_at, b->started_at);
    };
  } else if (std::holds_alternative<MostUnmatchedSelection>(selection)) {
    less = [](const InsightMeetingRow* a, const InsightMeetingRow* b) {
      return total_greater(a->unassigned_seconds, b->unassigned_seconds);
    };
  }
  // Sorting comes before the cut, so the five rows kept are those with the most unassigned time.
  std::stable_sort(rows.begin(), rows.end(), less);
  if (std::holds_alternative<MostUnmatchedSelection>(selection) && rows.size() > 5)
    rows.resize(5);
}

InsightsMeetingRow meeting_row(const InsightMeetingRow& row) {
  InsightsMeetingRow out;
  // Figures can outlast their meeting; such a row keeps its numbers but gets no id or title, and
  // both become null in the JSON.
  if (row.has_meeting) {
    out.meeting_id = row.meeting_id;
    out.title = row.title;
  }
  out.started_at = row.started_at;
  // The length from start to end, not the time spoken: 1000 to 1600 gives 600.
  out.seconds = row.ended_at - row.started_at;
  out.people = row.speaker_count;
  out.unassigned_seconds = row.unassigned_seconds;
  return out;
}

} // namespace

// Each kind reads only its own members, and the first bad one ends the parse with its error. Kind
// slot with weekday 2 and slot 30 becomes SlotSelection{2, 30}.
Result<InsightsSelection> insights_selection_from_json(const Json& value) {
  if (!value.is_object()) return invalid_json_type(value, "internally tagged enum InsightsSelection");
  VORMA_ASSIGN_OR_RETURN(auto kind, json_string_field(value, "kind"));
  if (kind == "period") {
    VORMA_ASSIGN_OR_RETURN(auto key, json_string_field(value, "key"));
    return PeriodSelection{std::move(key)};
  }
  if (kind == "day") {
    VORMA_ASSIGN_OR_RETURN(auto date, json_string_field(value, "date"));
    return DaySelection{std::move(date)};
  }
  if (kind == "slot") {
    VORMA_ASSIGN_OR_RETURN(auto weekday, count_member(value, "weekday"));
    VORMA_ASSIGN_OR_RETURN(auto slot, count_member(value, "slot"));
    return SlotSelection{weekday, slot};
  }
  if (kind == "sizeBand") {
    VORMA_ASSIGN_OR_RETURN(auto band, count_member(value, "band"));
    return SizeBandSelection{band};
  }
  if (kind == "app") {
    VORMA_ASSIGN_OR_RETURN(auto app, optional_string_member(value, "app"));
    return AppSelection{std::move(app)};
  }
  if (kind == "mostUnmatched") return MostUnmatchedSelection{};
  return fail("unknown variant `{}`, expected one of {}", kind, kKinds);
}

// The matches overload is picked by type, so a new alternative does not compile until it has one.
// All overloads take the unit, though only the one for periods uses it.
bool selection_matches(const InsightMeetingRow& row, const InsightsSelection& selection,
                       SeriesUnit unit) {
  return std::visit([&](const auto& s) { return matches(row, s, unit); }, selection);
}

Result<std::vector<InsightsMeetingRow>> insights_meetings(database::DbPool& pool,
                                                          InsightsRange range,
                                                          const InsightsSelection& selection,
                                                          const InsightsNow& now) {
  // Held to the end of the function, because the matching below also turns times into local dates.
  const LocalZoneScope zone;
  VORMA_ASSIGN_OR_RETURN(auto reader, pool.checkout_reader());
  // Only the current period: the screen opens figures of the range itself.
  const PeriodBounds bounds = period_bounds(range, now);
  VORMA_ASSIGN_OR_RETURN(auto loaded,
                         load_insight_rows(reader.connection(), bounds.start, bounds.end));
  const SeriesUnit unit = series_unit(range, period_dates(range, now.today, bounds));

  // The pointers lead into loaded, which must not grow or move until the rows have been copied
  // out.
  std::vector<const InsightMeetingRow*> kept;
  for (const InsightMeetingRow& row : loaded)
    if (selection_matches(row, selection, unit)) kept.push_back(&row);
  order_rows(kept, selection);

  std::vector<InsightsMeetingRow> out;
  out.reserve(kept.size());
  for (const InsightMeetingRow* row : kept)
    out.push_back(meeting_row(*row));
  return out;
}

OrderedJson insights_meetings_json(const std::vector<InsightsMeetingRow>& rows) {
  // Starts as an array, so that no rows give [] rather than null.
  OrderedJson out = OrderedJson::array();
  for (const InsightsMeetingRow& row : rows) {
    OrderedJson item;
    item["meetingId"] = optional_json(row.meeting_id);
    item["title"] = optional_json(row.title);
    item["startedAt"] = json_number(row.started_at);
    item["seconds"] = json_number(row.seconds);
    item["people"] = row.people;
    item["unassignedSeconds"] = json_number(row.unassigned_seconds);
    out.push_back(std::move(item));
  }
  return out;
}

} // namespace vorma::app::insights

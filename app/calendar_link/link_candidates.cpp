// The calendar events a recording could be bound to: scheduled rows of events
// around its span, and events other recordings hold (which a move would take).
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/calendar_link/meetings_calendar_link.h"
#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/meetings/library_commands.h"
#include "app/meetings/meeting.h"
#include "app/meetings/meeting_reads.h"
#include "vorma-core/clock.h"

namespace vorma::app::calendar_link {
using database::DbPool;
using database::Statement;

namespace {

using meetings::Meeting;

// Stands in for a missing title only; a title that is present but empty is kept.
constexpr std::string_view kNewRecordingTitle = "New recording";
// Events up to an hour before or after the recording's span are offered.
constexpr double kMarginSeconds = 3600.0;
// Applies to the merged list, so scheduled rows and held events compete for the same five places.
constexpr std::size_t kMaxCandidates = 5;

// Both ends are in seconds; the candidate queries bind them as ?2 and ?3.
struct MeetingWindow {
  double start = 0;
  double end = 0;
};

// The recording's span; one still running reaches up to now.
Result<MeetingWindow> read_meeting_window(DbPool& pool, std::string_view meeting_id) {
  const auto failed = [](const Error& e) {
    return fail("Failed to read meeting window: {}", e.message);
  };
  auto reader = pool.checkout_reader();
  if (!reader) return failed(reader.error());
  auto stmt =
      reader->connection().prepare_cached("SELECT startedAt, endedAt FROM meeting WHERE id = ?1");
  if (!stmt) return failed(stmt.error());
  if (auto bound = stmt->bind_all(meeting_id); !bound) return failed(bound.error());
  auto found = stmt->step();
  if (!found) return failed(found.error());
  // A step that succeeds without a row means the meeting does not exist, which is an error here
  // and not an empty window.
  if (!*found) return failed(Error{"Query returned no rows"});
  auto start = stmt->get<double>(0);
  if (!start) return failed(start.error());
  auto end = stmt->get<std::optional<double>>(1);
  if (!end) return failed(end.error());
  // With startedAt 1000, a null endedAt and a clock at 2500, the window is 1000 to 2500, and a
  // later read gives a longer one.
  return MeetingWindow{*start, end->value_or(now_seconds())};
}

// Error prefixes by stage: `prepare` covers getting a reader and preparing the statement, `query`
// covers binding, and `collect` covers stepping and mapping rows.
struct QueryTexts {
  std::string_view prepare;
  std::string_view query;
  std::string_view collect;
};

// Runs one candidate query on a reader with ?1 = the meeting, ?2 = its start,
// ?3 = its end, ?4 = the margin, mapping each row with `map`; a row that does
// not map fails the read, so a short list never passes for the list.
template <class T, class Map>
Result<std::vector<T>> query_candidates(DbPool& pool, std::string_view sql,
                                        std::string_view meeting_id, const MeetingWindow& window,
                                        const QueryTexts& texts, Map&& map) {
  auto reader = pool.checkout_reader();
  if (!reader) return fail("{}: {}", texts.prepare, reader.error().message);
  auto stmt = reader->connection().prepare_cached(sql);
  if (!stmt) return fail("{}: {}", texts.prepare, stmt.error().message);
  // The four values are bound by position, so a query passed in has to keep this numbering.
  if (auto bound = stmt->bind_all(meeting_id, window.start, window.end, kMarginSeconds); !bound)
    return fail("{}: {}", texts.query, bound.error().message);
  std::vector<T> rows;
  for (;;) {
    auto more = stmt->step();
    if (!more) return fail("{}: {}", texts.collect, more.error().message);
    if (!*more) return rows;
    auto row = map(*stmt);
    if (!row) return fail("{}: {}", texts.collect, row.error().message);
    rows.push_back(std::move(*row));
  }
}

// A recording that already holds an event, with the event's own start, title and key beside it,
// because the recording's start and title can differ from the event's.
struct HeldEvent {
  Meeting holder;
  double scheduled_start_at = 0;
  std::optional<std::string> scheduled_title;
  calendar::CalendarEventKey key;
};

// Reads the meeting columns first, then four extra ones by offset: start, title, connection id,
// calendar id. The order must match the tail of the SELECT in `held_sql`; a column added or moved
// there needs the same change here.
Result<HeldEvent> held_event_from_row(const Statement& row) {
  HeldEvent held;
  VORMA_ASSIGN_OR_RETURN(held.holder, meetings::meeting_from_row(row));
  constexpr int kExtra = meetings::kMeetingColumnCount;
  VORMA_ASSIGN_OR_RETURN(held.scheduled_start_at, row.get<double>(kExtra));
  VORMA_ASSIGN_OR_RETURN(held.scheduled_title, row.get<std::optional<std::string>>(kExtra + 1));
  // `held_sql` only returns rows with a calendarEventId, so the empty fallback is not reached
  // through that query.
  held.key.event_id = held.holder.calendar_event_id.value_or(std::string());
  held.key.source = held.holder.calendar_source;
  VORMA_ASSIGN_OR_RETURN(held.key.connection_id, row.get<std::optional<std::string>>(kExtra + 2));
  VORMA_ASSIGN_OR_RETURN(held.key.calendar_id, row.get<std::optional<std::string>>(kExtra + 3));
  return held;
}

} // namespace

// For a scheduled row `holderStartedAt` and `eventKey` are both null; for a held event both are
// set, which lets a reader of the JSON tell the two kinds apart.
OrderedJson to_json(const LinkCandidate& candidate) {
  OrderedJson json = OrderedJson::object();
  json["id"] = candidate.id;
  json["title"] = candidate.title;
  json["startsAt"] = candidate.starts_at;
  json["holderStartedAt"] = optional_json(candidate.holder_started_at);
  json["eventKey"] =
      candidate.event_key ? calendar::to_json(*candidate.event_key) : OrderedJson(nullptr);
  return json;
}

// Gathers scheduled rows and held events with two queries, passes both through the same visibility
// filter, then merges, ranks and cuts them. A missing meeting or a failure in either query fails
// the whole call; finding no candidates gives an empty list.
Result<std::vector<LinkCandidate>>
fetch_link_candidates(DbPool& pool, std::string_view meeting_id,
                      bool hide_without_conferencing_link,
                      const std::optional<std::vector<std::string>>& conferencing_sources) {
  VORMA_ASSIGN_OR_RETURN(auto meeting, meetings::fetch_meeting(pool, meeting_id));
  if (!meeting) return fail("Meeting {} not found", meeting_id);
  // Ranking measures from the recording's start, not from its middle or end.
  const double pivot = meeting->started_at;

  const settings::CalendarVisibilitySettings visibility{hide_without_conferencing_link,
                                                        conferencing_sources};
  const auto visible = [&](std::vector<Meeting> rows) {
    return meetings::filter_candidates_by_platform(std::move(rows), visibility);
  };

  VORMA_ASSIGN_OR_RETURN(auto window, read_meeting_window(pool, meeting_id));
  // The two COALESCE conditions test for overlap with the widened window, using the row's own
  // times where scheduled ones are null. For a recording from 10000 to 12000, a row starting at
  // 15600 or ending at 6400 is still offered, while one starting at 15601 or ending at 6399 is
  // not.
  const std::string scheduled_sql =
      fmt::format("SELECT {} FROM meeting WHERE state = 'scheduled' AND source = 'calendar' "
                  "AND calendarEventId IS NOT NULL AND id != ?1 "
                  "AND COALESCE(scheduledStartAt, startedAt) <= ?3 + ?4 "
                  "AND COALESCE(scheduledEndAt, endedAt, scheduledStartAt, startedAt) >= ?2 - ?4 "
                  "ORDER BY ABS(COALESCE(scheduledStartAt, startedAt) - ?2) ASC, id",
                  meetings::kMeetingColumns);
  VORMA_ASSIGN_OR_RETURN(
      auto scheduled, query_candidates<Meeting>(
                          pool, scheduled_sql, meeting_id, window,
                          {"Failed to prepare link-candidate query",
                           "Failed to query link candidates", "Failed to collect link candidates"},
                          [](const Statement& row) { return meetings::meeting_from_row(row); }));
  // The filter runs after the query and before the cut to five; a LIMIT in the SQL would let
  // hidden rows use up places.
  scheduled = visible(std::move(scheduled));

  // Read anew: a recording in progress has moved on meanwhile.
  VORMA_ASSIGN_OR_RETURN(window, read_meeting_window(pool, meeting_id));
  // An ended recording holds its event only once it has transcript; one still
  // running, crashed or being processed holds it in any case.
  const std::string held_sql = fmt::format(
      "SELECT {}, scheduledStartAt, scheduledTitle, calendarConnectionId, calendarId "
      "FROM meeting WHERE state != 'scheduled' AND calendarEventId IS NOT NULL "
      "AND scheduledStartAt IS NOT NULL "
      "AND (state != 'ended' OR EXISTS (SELECT 1 FROM segment WHERE segment.meetingId = "
      "meeting.id)) "
      "AND id != ?1 AND scheduledStartAt <= ?3 + ?4 "
      "AND COALESCE(scheduledEndAt, scheduledStartAt) >= ?2 - ?4 "
      "ORDER BY ABS(scheduledStartAt - ?2) ASC, id",
      meetings::kMeetingColumns);
  VORMA_ASSIGN_OR_RETURN(auto held,
                         query_candidates<HeldEvent>(pool, held_sql, meeting_id, window,
                                                     {"Failed to prepare held-candidate query",
                                                      "Failed to query held candidates",
                                                      "Failed to collect held candidates"},
                                                     held_event_from_row));

  // A held event is judged as the calendar row it was.
  std::vector<Meeting> as_calendar_rows;
  // Only the copy's source changes. `held` keeps the holder's real source, which is also the one
  // stored in its key.
  for (const HeldEvent& h : held) {
    Meeting copy = h.holder;
    copy.source = "calendar";
    as_calendar_rows.push_back(std::move(copy));
  }
  const std::vector<Meeting> passed = visible(std::move(as_calendar_rows));
  // The filter hands back meetings without the event's details, so its verdict is carried over to
  // `held` by id.
  std::erase_if(held, [&](const HeldEvent& h) {
    return std::none_of(passed.begin(), passed.end(),
                        [&](const Meeting& m) { return m.id == h.holder.id; });
  });

  std::vector<LinkCandidate> candidates;
  for (Meeting& row : scheduled) {
    candidates.push_back({std::move(row.id), row.title.value_or(std::string(kNewRecordingTitle)),
                          row.started_at, std::nullopt, std::nullopt});
  }
  // The event's own title comes first, then the recording's, then the fallback. `starts_at` is the
  // event's scheduled start, so held events rank by when the event was due and not by when its
  // holder began recording.
  for (HeldEvent& h : held) {
    std::string title = h.scheduled_title
                            ? std::move(*h.scheduled_title)
                            : h.holder.title.value_or(std::string(kNewRecordingTitle));
    candidates.push_back({std::move(h.holder.id), std::move(title), h.scheduled_start_at,
                          h.holder.started_at, std::move(h.key)});
  }
  // Both lists come nearest-first already; equal distances keep scheduled
  // rows before held events.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [pivot](const LinkCandidate& a, const LinkCandidate& b) {
                     // Distance counts the same in both directions: with a pivot of 10000, an
                     // event at 9400 (600 away) comes before one at 11000 (1000 away).
                     return std::abs(a.starts_at - pivot) < std::abs(b.starts_at - pivot);
                   });
  // Cutting has to follow the sort, since held events are appended after all scheduled rows and
  // would otherwise be dropped first, however near they are.
  if (candidates.size() > kMaxCandidates) candidates.resize(kMaxCandidates);
  return candidates;
}

} // namespace vorma::app::calendar_link

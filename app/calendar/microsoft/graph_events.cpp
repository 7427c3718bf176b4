// The calendarView read of the Graph provider: one window of events per
// calendar, every page followed, each event mapped.
#include <fmt/core.h>

#include "app/calendar/microsoft/graph_event_mapping.h"
#include "app/calendar/microsoft/graph_provider.h"
#include "app/calendar/microsoft/graph_time.h"
#include "app/calendar/microsoft/graph_url.h"
#include "app/calendar/microsoft/graph_wire.h"
#include "app/calendar/request_text.h"
#include "vorma-core/log.h"

namespace vorma::app::calendar {
namespace {

constexpr std::string_view kTarget = "calendar::microsoft";

// The fifteen fields the event mapping reads, in the reader's order.
constexpr std::string_view kEventFields =
    "id,subject,start,end,isAllDay,isCancelled,isOrganizer,seriesMasterId,responseStatus,"
    "onlineMeeting,onlineMeetingUrl,location,body,organizer,attendees";

} // namespace

CalendarResult<EventsPage> GraphProvider::list_events(const std::vector<std::string>& calendar_ids,
                                                      const std::optional<std::string>&,
                                                      double window_hours) {
  VORMA_ASSIGN_OR_RETURN(auto address, account_address());

  const double now = clock_();
  const http::FormPairs query{{"startDateTime", format_query_instant(now)},
                              {"endDateTime", format_query_instant(now + window_hours * 3600.0)},
                              {"$top", "100"},
                              {"$select", std::string(kEventFields)}};

  EventsPage result;
  for (const std::string& calendar_id : calendar_ids) {
    VORMA_ASSIGN_OR_RETURN(
        auto url,
        graph_url(service_root_, {"me", "calendars", calendar_id, "calendarView"}, query));
    // One token serves every page of the calendar.
    VORMA_ASSIGN_OR_RETURN(auto token, calendar_access_token(account_));

    std::optional<std::string> next = std::move(url);
    while (next) {
      VORMA_ASSIGN_OR_RETURN(auto page, graph_get(*next, token, read_graph_event_page));
      // Mapping page by page keeps no more than one page of raw records.
      for (const GraphEventResource& item : page.value)
        if (auto event = map_graph_event(item, address)) result.events.push_back(std::move(*event));
      next.reset();
      if (page.next_link) {
        VORMA_ASSIGN_OR_RETURN(auto checked, check_graph_next_link(service_root_, *page.next_link));
        next = std::move(checked);
      }
    }
  }

  log::debug(kTarget, "Microsoft [{}/{}]: fetched {} event(s)", connection_id_,
             calendar_log_digests(calendar_ids), result.events.size());
  return result;
}

} // namespace vorma::app::calendar

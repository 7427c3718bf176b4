// The calendar list of the Graph provider: every page of the account's
// calendars, kept when the default calendar's owner owns them.
#include <algorithm>

#include "app/calendar/microsoft/graph_event_mapping.h"
#include "app/calendar/microsoft/graph_provider.h"
#include "app/calendar/microsoft/graph_url.h"
#include "app/calendar/microsoft/graph_wire.h"

namespace vorma::app::calendar {
namespace {

// A calendar without an owner gives none, which never equals a known owner, so the filter below
// drops it.
std::optional<std::string> owner_address(const GraphCalendarResource& calendar) {
  return calendar.owner ? normalize_email(calendar.owner->address) : std::nullopt;
}

ProviderCalendar provider_calendar(GraphCalendarResource& calendar) {
  ProviderCalendar out;
  // The label must be set before the id is moved out, because an unnamed calendar uses a copy of
  // its id as label.
  out.label = calendar.name ? std::move(*calendar.name) : calendar.id;
  out.id = std::move(calendar.id);
  out.selected = calendar.is_default_calendar;
  out.is_primary = calendar.is_default_calendar;
  return out;
}

} // namespace

// One token serves all pages, and a failure on a later page discards those already collected.
CalendarResult<std::vector<ProviderCalendar>> GraphProvider::list_calendars() {
  VORMA_ASSIGN_OR_RETURN(
      auto url, graph_url(service_root_, {"me", "calendars"},
                          {{"$top", "100"}, {"$select", "id,name,isDefaultCalendar,owner"}}));
  VORMA_ASSIGN_OR_RETURN(auto token, calendar_access_token(account_));

  std::vector<GraphCalendarResource> collected;
  std::optional<std::string> next = std::move(url);
  while (next) {
    VORMA_ASSIGN_OR_RETURN(auto page, graph_get(*next, token, read_graph_calendar_page));
    std::move(page.value.begin(), page.value.end(), std::back_inserter(collected));
    // Clearing the link first ends the loop unless this page supplies another.
    next.reset();
    if (page.next_link) {
      // The next request carries the account's token, so the link from the response is checked
      // against the service root before it is followed.
      VORMA_ASSIGN_OR_RETURN(auto checked, check_graph_next_link(service_root_, *page.next_link));
      next = std::move(checked);
    }
  }

  // Calendars other people share with the user carry their own owners; the
  // account's own are those of the default calendar's owner.
  std::optional<std::string> owner;
  const auto default_calendar = std::find_if(collected.begin(), collected.end(),
                                             [](const auto& c) { return c.is_default_calendar; });
  if (default_calendar != collected.end()) owner = owner_address(*default_calendar);
  // Without a default calendar, or with one lacking a usable owner address, the account's own
  // address takes over. Should that be empty as well, the filter keeps every calendar.
  if (!owner) {
    VORMA_ASSIGN_OR_RETURN(auto address, account_address());
    owner = std::move(address);
  }

  std::vector<ProviderCalendar> calendars;
  calendars.reserve(collected.size());
  for (GraphCalendarResource& calendar : collected)
    if (!owner || owner_address(calendar) == owner)
      calendars.push_back(provider_calendar(calendar));
  return calendars;
}

} // namespace vorma::app::calendar

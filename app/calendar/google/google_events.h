// Google Calendar events as the provider-neutral `CalendarEvent`: cancelled
// and all-day events are left out, the join link and the conferencing
// services are found, the HTML description becomes plain text.
//
//   std::vector<CalendarEvent> events;
//   map_google_event(page.items, events);
#pragma once

#include <span>
#include <vector>

#include "app/calendar/google/google_wire.h"
#include "app/calendar/provider.h"

namespace vorma::app::calendar {

// Appends one event to `out` for every item of `items` with a timed start and
// end that is not cancelled, in item order. Never fails.
void map_google_event(std::span<const google::EventResource> items,
                      std::vector<CalendarEvent>& out);

} // namespace vorma::app::calendar

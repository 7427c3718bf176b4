// A Graph event as the provider-neutral calendar event: the times, the join
// link and conferencing services found in its fields, and the attendee list
// completed with the organiser and the connected user.
//
//   for (GraphEventResource& item : page.value)
//     if (auto event = map_graph_event(item, account_address)) events.push_back(*event);
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/calendar/microsoft/graph_wire.h"
#include "app/calendar/provider.h"

namespace vorma::app::calendar {

// White space trimmed from both ends and ASCII letters lower-cased; none for
// none and for a text that is empty afterwards.
std::optional<std::string> normalize_email(const std::optional<std::string>& address);

// The provider ids of the event's recognised links, in this order, repeats
// kept: the online meeting's join link, the online-meeting address, then the
// links of the location name and of the body.
std::vector<std::string_view> graph_conferencing_providers(const GraphEventResource& event);

// None for a cancelled or all-day event and for one without a readable start
// and end. `account_address` is the connected account's normalised address.
std::optional<CalendarEvent> map_graph_event(const GraphEventResource& event,
                                             const std::optional<std::string>& account_address);

} // namespace vorma::app::calendar

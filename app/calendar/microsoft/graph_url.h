// Addresses of Graph reads: a path under the service root with a form-encoded
// query, and the check that a paging link stays on the service's host.
//
//   auto url = graph_url(root, {"me", "calendars", calendar_id, "calendarView"}, query);
//   auto next = check_graph_next_link(root, *page.next_link);
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/calendar/provider.h"
#include "app/http/form_encoding.h"

namespace vorma::app::calendar {

using http::encode_path_segment;

// The root with each segment appended ("." and ".." are skipped) and the
// query pairs form-encoded in order. A root that does not parse fails with
// unexpected and the parser's message; one that cannot take a path with
// unexpected "base URL".
CalendarResult<std::string> graph_url(std::string_view service_root,
                                      const std::vector<std::string_view>& segments,
                                      const http::FormPairs& query);

// The link unchanged when it is an absolute URL on the root's host with the
// root's scheme (https for the real service); else fetchFailed "nextLink
// points away from {root host}".
CalendarResult<std::string> check_graph_next_link(std::string_view service_root,
                                                  std::string_view link);

} // namespace vorma::app::calendar

#include <vector>

#include <gtest/gtest.h>

#include "app/calendar/google/google_events.h"
#include "app/calendar/google/google_wire.h"
#include "app/mcp_server/fuzz/calendar_event_checks.h"
#include "app/mcp_server/fuzz/reader_fuzz.h"
#include "app/mcp_server/fuzz/seed_lines.h"

namespace vorma::app::mcp_server::fuzz {
namespace {

using namespace calendar;

// A Google body read as an events page, its items mapped as the provider
// maps them (HTML descriptions turned into text on the way), and as a
// calendar-list page.
bool read_google_body(std::string_view input) {
  bool read = false;
  if (auto page = google::read_events_page(input)) {
    read = true;
    expect_utf8_when_present(page->next_page_token, "the page token");
    std::vector<CalendarEvent> events;
    map_google_event(page->items, events);
    for (const CalendarEvent& event : events)
      check_mapped_event(event);
  }
  if (auto page = google::read_calendar_list_page(input)) {
    read = true;
    for (const google::CalendarListEntry& entry : page->items)
      expect_utf8(entry.id, "a calendar id");
  }
  return read;
}

TEST(GooglePageFuzz, EveryBodyGivesPagesOfWellFormedEventsOrAnError) {
  expect_seeds_read(google_page_lines(), read_google_body);
  const ReaderCounts counts =
      fuzz_reader("Google page readers", google_page_lines(), read_google_body);
  EXPECT_GT(counts.values, 0u);
  EXPECT_GT(counts.errors, 0u);
}

} // namespace
} // namespace vorma::app::mcp_server::fuzz

/*
 * Puts one body through four Graph readers in turn and checks what they accept, so a reader also
 * meets bodies meant for another. Mapped events go through check_mapped_event, which throws when
 * one breaks a rule; true comes back when at least one page or calendar reader took the body. The
 * test runs this over the seeds first, then through fuzz_reader.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/calendar/microsoft/graph_event_mapping.h"
#include "app/calendar/microsoft/graph_wire.h"
#include "app/mcp_server/fuzz/calendar_event_checks.h"
#include "app/mcp_server/fuzz/reader_fuzz.h"
#include "app/mcp_server/fuzz/seed_lines.h"

namespace vorma::app::mcp_server::fuzz {
namespace {

using namespace calendar;

// A Graph body read as each document the client asks for; the events of an
// event page mapped as the provider maps them, with the account's address
// known and unknown.
bool read_graph_body(std::string_view input) {
  bool read = false;
  if (auto page = read_graph_event_page(input)) {
    read = true;
    expect_utf8_when_present(page->next_link, "the next link");
    for (const GraphEventResource& item : page->value) {
      (void)graph_conferencing_providers(item);
      for (const auto& account :
           {std::optional<std::string>("grace@contoso.com"), std::optional<std::string>()})
        if (auto event = map_graph_event(item, account)) check_mapped_event(*event);
    }
  }
  if (auto page = read_graph_calendar_page(input)) {
    read = true;
    for (const GraphCalendarResource& calendar : page->value) {
      expect_utf8(calendar.id, "a calendar id");
      // The result is dropped: the call only has to get through whatever address was read.
      if (calendar.owner) (void)normalize_email(calendar.owner->address);
    }
  }
  if (auto owner = read_graph_default_calendar(input)) {
    read = true;
    if (owner->owner) (void)normalize_email(owner->owner->address);
  }
  (void)graph_error_code(input);
  // The error code reader has no say here, so a body that only it understands still counts as
  // refused.
  return read;
}

TEST(GraphPageFuzz, EveryBodyGivesPagesOfWellFormedEventsOrAnError) {
  expect_seeds_read(graph_page_lines(), read_graph_body);
  const ReaderCounts counts =
      fuzz_reader("Graph page readers", graph_page_lines(), read_graph_body);
  EXPECT_GT(counts.values, 0u);
  EXPECT_GT(counts.errors, 0u);
}

} // namespace
} // namespace vorma::app::mcp_server::fuzz

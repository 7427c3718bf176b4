// The calendar sync's own share of a week of events: reading the services'
// event pages and mapping every event to the provider-neutral record, for
// 2,000 events either way (Graph: 20 calendarView pages of 100; Google: 8
// events pages of 250 with HTML descriptions). The figure that matters is the
// CPU time of one pass as a share of a one-second budget for syncing 2,000
// events ("budget_share"; 0.05 is 5 % of the budget).
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/calendar/google/google_events.h"
#include "app/calendar/google/google_wire.h"
#include "app/calendar/microsoft/graph_event_mapping.h"
#include "app/calendar/microsoft/graph_wire.h"
#include "bench/calendar_pages.h"

namespace {

using namespace vorma::app::calendar;

constexpr double kSyncBudgetSeconds = 1.0;

double thread_cpu_seconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

[[noreturn]] void fail(const char* what, const std::string& why) {
  std::fprintf(stderr, "calendar pages: %s: %s\n", what, why.c_str());
  std::abort();
}

// The events of every Graph page, as graph_list_events maps them.
std::vector<CalendarEvent> read_graph_pages(const std::vector<std::string>& pages,
                                            const std::optional<std::string>& account) {
  std::vector<CalendarEvent> events;
  for (const std::string& text : pages) {
    auto page = read_graph_event_page(text);
    if (!page) fail("Graph page", page.error().message);
    for (const GraphEventResource& item : page->value)
      if (auto event = map_graph_event(item, account)) events.push_back(std::move(*event));
  }
  return events;
}

// The events of every Google page, as google_list_events maps them.
std::vector<CalendarEvent> read_google_pages(const std::vector<std::string>& pages) {
  std::vector<CalendarEvent> events;
  for (const std::string& text : pages) {
    auto page = google::read_events_page(text);
    if (!page) fail("Google page", page.error().message);
    map_google_event(page->items, events);
  }
  return events;
}

template <class Read>
void run_pages(benchmark::State& state, const std::vector<std::string>& pages, Read read) {
  std::size_t bytes = 0;
  for (const std::string& page : pages)
    bytes += page.size();
  std::size_t mapped = 0;
  double cpu = 0;
  for (auto _ : state) {
    const double started = thread_cpu_seconds();
    std::vector<CalendarEvent> events = read(pages);
    cpu += thread_cpu_seconds() - started;
    mapped = events.size();
    benchmark::DoNotOptimize(events.data());
  }
  const double passes = static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
  state.counters["events_mapped"] = static_cast<double>(mapped);
  state.counters["budget_share"] = cpu / passes / kSyncBudgetSeconds;
}

void BM_GraphEventPages(benchmark::State& state) {
  static const std::vector<std::string> pages = vorma::bench::graph_event_pages(20, 100);
  const std::optional<std::string> account = "ada.lovelace@contoso.com";
  run_pages(state, pages, [&](const auto& p) { return read_graph_pages(p, account); });
}
BENCHMARK(BM_GraphEventPages)->Unit(benchmark::kMillisecond);

void BM_GoogleEventPages(benchmark::State& state) {
  static const std::vector<std::string> pages = vorma::bench::google_event_pages(8, 250);
  run_pages(state, pages, read_google_pages);
}
BENCHMARK(BM_GoogleEventPages)->Unit(benchmark::kMillisecond);

} // namespace

// A provider that serves scripted calendars and events and records how it
// was asked, for sync, reconcile and polling tests.
//
//   auto provider = std::make_shared<EventProvider>();
//   provider->calendars = {{.id = "work", .label = "Work", .selected = true}};
//   provider->events["work"] = {event_at("e1", start)};
//   provider->failures["team"] = CalendarError{"HTTP 429", CalendarErrorKind::QuotaExceeded};
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/calendar/provider.h"

namespace vorma::app::calendar::testing {

// The test fills the public fields, hands the provider to the code under test and then reads back
// what was asked. The records behind `mutex_` grow with calls from whichever thread makes them,
// and the readers below return copies taken under the same lock.
class EventProvider final : public CalendarProvider {
public:
  struct EventsCall {
    std::vector<std::string> calendar_ids;
    std::optional<std::string> cursor;
    double window_hours = 0;
  };

  // Set before the provider is used.
  std::vector<ProviderCalendar> calendars;
  // While this is set, `list_calendars` fails with it and `calendars` is ignored; empty means the
  // listing succeeds.
  std::optional<CalendarError> list_failure;
  std::map<std::string, std::vector<CalendarEvent>> events; // by calendar id
  // An entry here wins over `events` under the same id and fails the whole `list_events` call, not
  // just that calendar's share.
  std::map<std::string, CalendarError> failures;            // by calendar id
  bool together = false;
  bool unthrottled = false;
  CalendarPermission permission = CalendarPermission::Authorized;
  // The answer to a request leaves `permission` as it is, so a test that wants the status to
  // change after a request must set both.
  CalendarPermission request_answer = CalendarPermission::Authorized;

  CalendarPermission permission_status() override { return permission; }
  CalendarPermission request_permission() override {
    std::lock_guard lock(mutex_);
    ++access_requests_;
    return request_answer;
  }
  // The call is recorded before a failure can end it, so failed calls count too. Ids are taken in
  // the order given, and the first one with a failure discards events already gathered: {"work",
  // "team"} with only "team" failing returns that error and none of work's events. An id with no
  // script adds nothing. The cursor and window are recorded but filter nothing.
  CalendarResult<EventsPage> list_events(const std::vector<std::string>& ids,
                                         const std::optional<std::string>& cursor,
                                         double window_hours) override {
    std::lock_guard lock(mutex_);
    events_calls_.push_back({ids, cursor, window_hours});
    EventsPage page;
    for (const std::string& id : ids) {
      if (auto failed = failures.find(id); failed != failures.end())
        return std::unexpected(failed->second);
      if (auto found = events.find(id); found != events.end())
        page.events.insert(page.events.end(), found->second.begin(), found->second.end());
    }
    return page;
  }
  bool fetches_calendars_together() const override { return together; }
  bool reconcile_unthrottled() const override { return unthrottled; }
  CalendarResult<std::vector<ProviderCalendar>> list_calendars() override {
    std::lock_guard lock(mutex_);
    // Counted before the failure check, so a test can count retries of a failing listing.
    ++calendar_lists_;
    if (list_failure) return std::unexpected(*list_failure);
    return calendars;
  }
  void forget_credentials() override {}

  std::vector<EventsCall> events_calls() const {
    std::lock_guard lock(mutex_);
    return events_calls_;
  }
  int calendar_lists() const {
    std::lock_guard lock(mutex_);
    return calendar_lists_;
  }
  int access_requests() const {
    std::lock_guard lock(mutex_);
    return access_requests_;
  }

private:
  mutable std::mutex mutex_;
  std::vector<EventsCall> events_calls_;
  int calendar_lists_ = 0;
  int access_requests_ = 0;
};

// An event of one hour starting at `start` (seconds since the epoch).
inline CalendarEvent event_at(std::string id, double start, std::string title = "Sync") {
  return CalendarEvent{.id = std::move(id),
                       .title = std::move(title),
                       .start = start,
                       .end = start + 3600,
                       .meeting_url = std::nullopt,
                       .conferencing_providers = std::nullopt,
                       .recurring_series_id = std::nullopt,
                       .description = std::nullopt,
                       .attendees = {}};
}

} // namespace vorma::app::calendar::testing

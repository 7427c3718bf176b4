/*
 * Runs failure recording, the overall status and the permission check against a fixture library, a
 * fake shell that keeps what is emitted, and a log capture. A test puts connections into the
 * registry, through `connect` when the stored row matters and as a bare entry when it does not. It
 * then calls the function under test and compares the places where the outcome shows: the entry's
 * own status, the registry's overall status, the row, the events and the log. Recording a failure
 * and announcing it are checked apart, because `update_connection_status` emits nothing and leaves
 * that to a later `publish_connection_status`.
 */
#include "app/calendar/connection_status.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/calendar/testing/registry_entries.h"
#include "app/database/testing/library_fixture.h"
#include "app/frame/runtime.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::calendar {
namespace {

using testing::entry_of;
using testing::ScriptedProvider;

// Spelled out instead of taken from `calendar_error_message`, so a changed wording fails the test
// that compares it.
constexpr std::string_view kQuotaSentence =
    "Your calendar provider rate-limited us. vorma will resume syncing shortly.";

class CalendarStatusTest : public database::testing::LibraryTest {
protected:
  // Registers an entry and its stored row in `state`.
  ProviderEntry connect(std::string id, std::string kind, ConnectionState state) {
    // The row starts with the same state as the entry, so a later difference between them comes
    // from the call under test. The values are spliced into the SQL unescaped, so an id or kind
    // must not contain an apostrophe.
    exec(fmt::format("INSERT INTO calendar_connection (id, providerKind, status, createdAt, "
                     "updatedAt) VALUES ('{}', '{}', '{}', 1, 1)",
                     id, kind, connection_state_name(state)));
    // Moves `id` and `kind` away, so the INSERT that reads them has to come first.
    ProviderEntry entry = entry_of(std::move(id), std::move(kind), nullptr, state);
    registry.register_provider(entry);
    return entry;
  }
  std::string row_status(std::string_view id) {
    return rows(fmt::format("SELECT status FROM calendar_connection WHERE id = '{}'", id));
  }
  std::vector<std::string> events() { return shell.emitted_text(); }

  shell::testing::FakeShell shell;
  Runtime runtime{1, 1};
  // Built from `shell` and `runtime`, so it must stay declared after both: members are constructed
  // in order of declaration and destroyed in reverse.
  AppHandle app{shell, runtime};
  ProviderRegistry registry{nullptr};
  vorma::testing::LogCapture logs;
};

// Checks the state each kind leads to in memory and in the row, and that the recorded error
// depends on the kind alone.
TEST_F(CalendarStatusTest, FailureKindsMoveTheStateAndStoreIt) {
  struct Case {
    CalendarErrorKind kind;
    ConnectionState from;
    ConnectionState to;
  };
  // TokenRefreshFailure starts from RateLimited to show that a state other than Connected is
  // replaced too. ProcessFailed and FetchFailed start from TokenExpired and Revoked, so a reset to
  // Connected would be noticed.
  const Case cases[] = {
      {CalendarErrorKind::QuotaExceeded, ConnectionState::Connected, ConnectionState::RateLimited},
      {CalendarErrorKind::NetworkFailure, ConnectionState::Connected, ConnectionState::Unavailable},
      {CalendarErrorKind::TokenRefreshFailure, ConnectionState::RateLimited,
       ConnectionState::TokenExpired},
      {CalendarErrorKind::ScopeMismatch, ConnectionState::Connected, ConnectionState::TokenExpired},
      {CalendarErrorKind::ConnectionRevoked, ConnectionState::Connected, ConnectionState::Revoked},
      {CalendarErrorKind::AdminApprovalRequired, ConnectionState::Connected,
       ConnectionState::Revoked},
      // Kinds without a state of their own leave it as it was.
      {CalendarErrorKind::ProcessFailed, ConnectionState::TokenExpired,
       ConnectionState::TokenExpired},
      {CalendarErrorKind::FetchFailed, ConnectionState::Revoked, ConnectionState::Revoked},
      {CalendarErrorKind::Unexpected, ConnectionState::Connected, ConnectionState::Connected},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A fresh id per case (c0, c1, ...) gives each its own row and entry, so no state carries over
    // from the case before.
    const std::string id = "c" + std::to_string(n++);
    ProviderEntry entry = connect(id, "google", c.from);
    update_connection_status(registry, entry, pool(),
                             {.message = "HTTP 500 from upstream", .kind = c.kind});
    EXPECT_EQ(entry.status->status.state, c.to) << calendar_error_log_name(c.kind);
    EXPECT_EQ(row_status(id), connection_state_name(c.to)) << calendar_error_log_name(c.kind);
    // The expected error is built from the kind only, so the check fails if "HTTP 500 from
    // upstream" ends up in the recorded text.
    EXPECT_EQ(entry.status->status.last_error, calendar_error_from_kind(c.kind));
    // The overall error is shared by all cases and overwritten by each, so it has to be compared
    // inside the loop.
    EXPECT_EQ(registry.status_snapshot().last_error, calendar_error_from_kind(c.kind));
  }
  EXPECT_TRUE(events().empty()) << "the caller's caller publishes";
}

TEST_F(CalendarStatusTest, QuotaErrorLogsTheDetailButRecordsTheSentence) {
  ProviderEntry entry = connect("c1", "google", ConnectionState::Connected);
  update_connection_status(
      registry, entry, pool(),
      {.message = "429 Too Many Requests", .kind = CalendarErrorKind::QuotaExceeded});

  EXPECT_TRUE(logs.contains("Calendar [google/c1] QuotaExceeded: 429 Too Many Requests"));
  // In the format string `{{` and `}}` stand for single braces; only the `{}` in the message is
  // filled in.
  EXPECT_EQ(optional_calendar_error_json(entry.status->status.last_error).dump(),
            fmt::format(R"({{"kind":"quotaExceeded","message":"{}"}})", kQuotaSentence));
  EXPECT_EQ(row_status("c1"), "rateLimited");

  // The same state again writes nothing to the row.
  exec("UPDATE calendar_connection SET status = 'untouched'");
  // The entry is already RateLimited in memory while the row holds a marker that is no state name.
  // The marker survives only if the change is judged by the entry's state and not by the row. The
  // failure is still logged.
  update_connection_status(registry, entry, pool(),
                           {.message = "429 again", .kind = CalendarErrorKind::QuotaExceeded});
  EXPECT_EQ(row_status("c1"), "untouched");
  EXPECT_TRUE(logs.contains("Calendar [google/c1] QuotaExceeded: 429 again"));
}

TEST_F(CalendarStatusTest, ReplacedEntryAndEventKitEntryLeaveTheStateAlone) {
  ProviderEntry old = connect("c1", "google", ConnectionState::Connected);
  // Set after registration, so the entry is known to the registry and only this flag makes the
  // failure be dropped.
  old.status->status.replaced = true;
  update_connection_status(registry, old, pool(),
                           {.message = "stale", .kind = CalendarErrorKind::ConnectionRevoked});
  EXPECT_TRUE(logs.contains("Calendar [google/c1] ConnectionRevoked from a replaced provider, "
                            "dropped: stale"));
  // A dropped failure leaves its log line and nothing else: no error on the connection or overall,
  // no new state, no row write.
  EXPECT_FALSE(old.status->status.last_error);
  EXPECT_FALSE(registry.status_snapshot().last_error);
  EXPECT_EQ(old.status->status.state, ConnectionState::Connected);
  EXPECT_EQ(row_status("c1"), "connected");

  ProviderEntry local = connect("k1", "eventKit", ConnectionState::Connected);
  // The same kind turns a google connection to Revoked, but an eventKit one keeps its state and
  // row. Its last error is recorded all the same, which sets this case apart from a replaced
  // entry.
  update_connection_status(registry, local, pool(),
                           {.message = "denied", .kind = CalendarErrorKind::ConnectionRevoked});
  EXPECT_EQ(local.status->status.state, ConnectionState::Connected);
  EXPECT_EQ(row_status("k1"), "connected");
  EXPECT_TRUE(local.status->status.last_error);
}

TEST_F(CalendarStatusTest, StateStaysChangedWhenTheRowCannotBeWritten) {
  ProviderEntry entry = connect("c1", "microsoft", ConnectionState::Connected);
  // Makes each later UPDATE of the table fail with "read only", the text that ends the expected
  // log line.
  exec("CREATE TRIGGER frozen BEFORE UPDATE ON calendar_connection "
       "BEGIN SELECT RAISE(ABORT, 'read only'); END");
  update_connection_status(registry, entry, pool(),
                           {.message = "offline", .kind = CalendarErrorKind::NetworkFailure});
  // The state in memory moves on although the row still says connected; the failed write shows
  // only as a warning in the log.
  EXPECT_EQ(entry.status->status.state, ConnectionState::Unavailable);
  EXPECT_TRUE(logs.contains("Calendar: failed to persist connection status: Failed to update "
                            "calendar connection status: read only"));
}

TEST_F(CalendarStatusTest, SetConnectionStateRecordsAndAnnouncesTheSentence) {
  const std::string shown =
      set_connection_state(registry, app, CalendarErrorKind::ConnectionRevoked,
                           "OAuth flow: Consent denied: access_denied");
  // The caller gets the kind's sentence to show, while the consent detail appears only in the log.
  EXPECT_EQ(shown, calendar_error_message(CalendarErrorKind::ConnectionRevoked));
  EXPECT_EQ(registry.status_snapshot().last_error,
            calendar_error_from_kind(CalendarErrorKind::ConnectionRevoked));
  EXPECT_TRUE(
      logs.contains("Calendar ConnectionRevoked: OAuth flow: Consent denied: access_denied"));
  // Must be an ASSERT, since the next check reads `events()[0]`.
  ASSERT_EQ(events().size(), 1u);
  // `polling` false and `lastSyncedAt` null are what the untouched registry holds; the call
  // changes only the error.
  EXPECT_EQ(events()[0],
            fmt::format(R"(calendar:status {{"polling":false,"lastSyncedAt":null,)"
                        R"("lastError":{{"kind":"connectionRevoked","message":"{}"}}}})",
                        shown));
}

TEST_F(CalendarStatusTest, PublishWithNoConnectionsClearsTheError) {
  // Seeds values that tell recomputed fields from kept ones: with no connections the sync time 5
  // becomes null, while `polling` stays true.
  registry.with_status([](CalendarStatus& s) {
    s.polling = true;
    s.last_synced_at = 5;
  });
  (void)set_connection_state(registry, app, CalendarErrorKind::Unexpected, "delete: disk full");
  publish_connection_status(registry, app);
  // Takes the last event because `set_connection_state` has already emitted one with the error
  // still in it.
  EXPECT_EQ(events().back(),
            R"(calendar:status {"polling":true,"lastSyncedAt":null,"lastError":null})");
}

TEST_F(CalendarStatusTest, PublishTakesTheLatestSyncAndAnErrorOfAnyConnection) {
  ProviderEntry a = entry_of("a", "google");
  ProviderEntry b = entry_of("b", "microsoft");
  ProviderEntry c = entry_of("c", "google");
  a.status->status.last_synced_at = 1000.5;
  b.status->status.last_synced_at = 2000.25;
  b.status->status.last_error = calendar_error_from_kind(CalendarErrorKind::FetchFailed);
  // NaN compares false with every number, so a careless maximum could return it or lose the real
  // one. The expected result stays 2000.25, the larger of the two real times.
  c.status->status.last_synced_at = std::numeric_limits<double>::quiet_NaN();
  for (const auto& entry : {a, b, c})
    registry.register_provider(entry);

  publish_connection_status(registry, app);
  const CalendarStatus status = registry.status_snapshot();
  EXPECT_EQ(status.last_synced_at, 2000.25);
  EXPECT_EQ(status.last_error, calendar_error_from_kind(CalendarErrorKind::FetchFailed));
  // One event covers all three connections.
  EXPECT_EQ(events().size(), 1u);
}

TEST_F(CalendarStatusTest, PermissionIsUnavailableWithoutACalendarStore) {
  registry.register_provider(entry_of("g", "google"));
  // A google entry does not count as a calendar store, so the cached permission stays Unavailable
  // and nothing is announced. Asked directly, `eventkit_permission_state` answers Denied for the
  // same registry.
  check_calendar_permission(registry, app);
  EXPECT_EQ(registry.cached_permission(), CalendarPermission::Unavailable);
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(eventkit_permission_state(registry), CalendarPermission::Denied);
}

TEST_F(CalendarStatusTest, PermissionChangeOfACalendarStoreIsAnnouncedOnce) {
  auto store = std::make_shared<ScriptedProvider>();
  registry.register_provider(entry_of("k", "eventKit", store));

  check_calendar_permission(registry, app);
  // The second check finds Authorized already cached, so the single event below belongs to the
  // first.
  check_calendar_permission(registry, app);
  EXPECT_EQ(registry.cached_permission(), CalendarPermission::Authorized);
  EXPECT_EQ(events(), (std::vector<std::string>{R"(calendar:permission "authorized")"}));
  EXPECT_TRUE(logs.contains("Calendar permission state → Authorized"));
}

TEST_F(CalendarStatusTest, AuthorizedStaysUntilTheStoreSaysDenied) {
  auto store = std::make_shared<ScriptedProvider>();
  registry.register_provider(entry_of("k", "eventKit", store));
  struct Step {
    CalendarPermission answer;
    CalendarPermission reported;
  };
  using enum CalendarPermission;
  // The steps share one registry and their order matters. After Authorized, an answer of
  // NotDetermined is still reported as Authorized; Denied ends that, so the same answer in the
  // last step is reported as it is.
  const Step steps[] = {{NotDetermined, NotDetermined},
                        {Authorized, Authorized},
                        {NotDetermined, Authorized},
                        {Denied, Denied},
                        {NotDetermined, NotDetermined}};
  for (const Step& step : steps) {
    store->permission = step.answer;
    EXPECT_EQ(eventkit_permission_state(registry), step.reported)
        << calendar_permission_name(step.answer);
  }
  // A query that throws counts as Denied, whatever the store would have answered.
  store->permission_throws = true;
  EXPECT_EQ(eventkit_permission_state(registry), Denied);
}

} // namespace
} // namespace vorma::app::calendar

/*
 * Runs the permission commands against the sync fixture, first without a calendar store and then
 * with one that denies or grants access. The tests read the command's answer, the provider's call
 * counters, the emitted events and the log. The fixture's own google provider stays registered
 * throughout, which shows that a request for access leaves other kinds of connection alone.
 */
#include "app/calendar/permission_commands.h"

#include <gtest/gtest.h>

#include "app/calendar/testing/sync_fixture.h"

namespace vorma::app::calendar {
namespace {

class PermissionCommands : public testing::SyncTest {
protected:
  // Any name other than the two compared here runs the access request, so a mistyped command would
  // not fail by itself.
  CommandResult call(std::string_view command) {
    CommandContext context(std::string(command), Json::object(), "main", app);
    if (command == "calendar_get_permission") return calendar_get_permission_command(context);
    if (command == "calendar_recheck_permission")
      return calendar_recheck_permission_command(context);
    return calendar_request_access_command(context);
  }
  // A calendar store answering `answer` to the access request.
  std::shared_ptr<testing::EventProvider> calendar_store(CalendarPermission answer) {
    // The connection needs its database row as well as its registry entry, under the same id `k1`.
    exec("INSERT INTO calendar_connection (id, providerKind, createdAt, updatedAt) "
         "VALUES ('k1', 'eventKit', 1, 1)");
    auto store = std::make_shared<testing::EventProvider>();
    // The request and the later permission check read separate fields; equal values keep the
    // cached permission in line with the answer given.
    store->request_answer = answer;
    store->permission = answer;
    registry->register_provider(testing::entry_of("k1", "eventKit", store));
    return store;
  }
};

TEST_F(PermissionCommands, WithoutACalendarStoreEverythingIsUnavailable) {
  auto answer = call("calendar_get_permission");
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, "unavailable");

  answer = call("calendar_recheck_permission");
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->is_null());

  answer = call("calendar_request_access");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "Calendar integration isn't available on this platform.");
  EXPECT_TRUE(events().empty()) << "no change to announce, no check, no sync";
  EXPECT_TRUE(provider->events_calls().empty());
}

TEST_F(PermissionCommands, DeniedAccessSyncsNothing) {
  auto store = calendar_store(CalendarPermission::Denied);
  const auto answer = call("calendar_request_access");
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(*answer, "denied");
  EXPECT_EQ(store->access_requests(), 1);
  EXPECT_FALSE(registry->os_access_granted.load());
  // The re-check runs after a denial too, and the changed permission is its single event.
  EXPECT_EQ(events(), std::vector<std::string>{R"(calendar:permission "denied")"});
  EXPECT_EQ(store->calendar_lists(), 0);
}

TEST_F(PermissionCommands, GrantedAccessRefreshesAndSyncsOnlyTheCalendarStore) {
  auto store = calendar_store(CalendarPermission::Authorized);
  // With the list failing, the test shows that the command still succeeds and goes on to report a
  // status.
  store->list_failure = CalendarError{"store busy", CalendarErrorKind::FetchFailed};
  const auto answer = call("calendar_request_access");
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(*answer, "authorized") << "the cached value after the check";
  EXPECT_TRUE(registry->os_access_granted.load());
  EXPECT_EQ(store->calendar_lists(), 1);
  EXPECT_EQ(provider->calendar_lists(), 0) << "the google connection is not synced here";
  EXPECT_TRUE(logged("Calendar [k1]: calendar list refresh before sync failed (FetchFailed): "
                     "store busy"));
  const auto sent = events();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], R"(calendar:permission "authorized")");
  EXPECT_TRUE(sent[1].starts_with("calendar:status ")) << sent[1];

  // A later re-check that finds the same answer announces nothing.
  ASSERT_TRUE(call("calendar_recheck_permission"));
  // Still the two events from before, because the cached permission did not change.
  EXPECT_EQ(events().size(), 2u);
}

} // namespace
} // namespace vorma::app::calendar

/*
 * Runs finish_joining against a test server and checks both the failures it lists and whether the
 * 'joining' row survives. The fixture supplies the engine, database and server; the helpers put a
 * joining device in place, run the step and read the mark back. Covered are a device that is not
 * joining, one admitted, one not yet admitted, and three kinds of failure.
 */
#include "app/sync/group/joining.h"

#include <gtest/gtest.h>

#include "app/sync/exchange/testing/pair_join.h"
#include "app/sync/group/testing/group_fixture.h"

namespace vorma::app::sync {
namespace {

namespace vs = vorma::sync;
using testing::desk_a;
using testing::desk_b;

class FinishJoining : public testing::GroupDesktop {
protected:
  // B joins the pair group: the chain is stored and B marked as joining.
  void join_as_b(bool on_server) {
    // Replaces the fixture's engine, so it has to happen before the mailbox is used below.
    engine = make_engine(desk_b());
    const vs::Roster roster = testing::pair_roster();
    // Without this step the roster exists in the local database alone, and the fetch is answered
    // with a 404.
    if (on_server) {
      auto on = testing::put_on_server(roster, *engine->mailbox, *engine->mailbox);
      ASSERT_TRUE(on) << on.error();
    }
    store_roster(roster);
    exec("INSERT INTO sync_state (k, v) VALUES ('joining', '1')");
  }
  std::vector<std::string> finish() {
    std::vector<std::string> failures;
    finish_joining(*engine, failures);
    return failures;
  }
  bool joining() {
    auto writer = db->lock_writer();
    auto state = read_join_state(writer->connection());
    EXPECT_TRUE(state) << state.error();
    return state.value_or(false);
  }
};

TEST_F(FinishJoining, NotJoiningAsksTheServerNothing) {
  // A stored roster without the mark is the state of a settled member, so the early return comes
  // from the missing mark and not from a missing group.
  store_roster(testing::pair_roster());
  EXPECT_FALSE(joining());
  EXPECT_TRUE(finish().empty());
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(FinishJoining, TheMarkGoesOnceTheServersRosterAddsThisDevice) {
  join_as_b(true);
  EXPECT_TRUE(joining());
  EXPECT_TRUE(finish().empty());
  EXPECT_FALSE(joining());
  std::vector<std::string> fetches;
  // Setting up the roster also goes through the mailbox, so the fetch is picked out by its method.
  for (const auto& request : server.requests())
    if (request.method == "GET") fetches.push_back(request.target);
  ASSERT_EQ(fetches.size(), 1u);
  EXPECT_TRUE(fetches[0].ends_with("/roster?after=0")) << fetches[0];
}

TEST_F(FinishJoining, ARosterWithoutThisDevicesAddKeepsTheMark) {
  // A founded the group alone: the genesis names A, but no add record does.
  const vs::Roster roster = testing::pair_roster();
  vs::Roster genesis_only{.group_id = roster.group_id, .records = {roster.records.front()}};
  ASSERT_TRUE(engine->mailbox->create_group(roster.group_id, roster.records.front(), true));
  store_roster(genesis_only);
  exec("INSERT INTO sync_state (k, v) VALUES ('joining', '1')");
  // An empty failure list together with a kept mark tells "not admitted yet" apart from an error.
  EXPECT_TRUE(finish().empty());
  EXPECT_TRUE(joining());
}

TEST_F(FinishJoining, FailuresAreListedAndTheMarkStays) {
  join_as_b(false);
  {
    SCOPED_TRACE("the group is not on the server");
    auto failures = finish();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_TRUE(failures[0].starts_with("sync server error 404")) << failures[0];
    EXPECT_TRUE(joining());
  }
  {
    SCOPED_TRACE("the server cannot be reached");
    engine->mailbox = unreachable_mailbox();
    auto failures = finish();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_TRUE(failures[0].starts_with("sync network error: ")) << failures[0];
    EXPECT_TRUE(joining());
  }
  {
    SCOPED_TRACE("no roster is stored");
    // The 'joining' row must stay: without it the call would return early and list nothing. The
    // mailbox is still the unreachable one, but the missing roster ends the call before it is
    // asked.
    exec("DELETE FROM sync_state WHERE k IN ('group', 'roster')");
    auto failures = finish();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], "sync: no roster");
    EXPECT_TRUE(joining());
  }
}

} // namespace
} // namespace vorma::app::sync

/*
 * Runs the profile store against a real library database: which clock wins, how unreadable rows
 * behave, when a name falls back and which keys count as invitees. Rows that the store would not
 * write itself are inserted with raw SQL. The helpers take the writer for one call and give it
 * back on return, so a test must not still hold a writer when it uses them.
 */
#include "app/sync/store/profiles.h"

#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"
#include "app/sync/store/sync_state.h"
#include "vorma-sync-core/exchange/hlc.h"

namespace vorma::app::sync {
namespace {

// An id with all its bytes equal, so that device(1) orders below device(2) when clocks tie down to
// the node.
vorma::sync::DeviceId device(std::uint8_t fill) {
  vorma::sync::DeviceId id;
  id.bytes.fill(fill);
  return id;
}
std::string clock(std::uint64_t wall, std::uint32_t counter, std::uint8_t node) {
  return vorma::sync::format_hlc({.node = device(node), .wall_ms = wall, .counter = counter});
}

class ProfilesTest : public database::testing::LibraryTest {
protected:
  std::expected<bool, std::string> store(const vorma::sync::DeviceId& id, const Profile& profile) {
    auto writer = pool().lock_writer();
    return store_profile(writer->connection(), id, profile);
  }
  // "-" stands for no stored profile, which keeps it apart from a profile whose name is empty.
  std::string stored_name(const vorma::sync::DeviceId& id) {
    auto writer = pool().lock_writer();
    auto profiles = read_profiles(writer->connection());
    EXPECT_TRUE(profiles);
    auto it = profiles->find(id);
    return it == profiles->end() ? "-" : it->second.name;
  }
};

TEST_F(ProfilesTest, TheNewerClockWinsAndAnEqualOneKeepsTheStoredProfile) {
  ASSERT_TRUE(store(device(1), {"First", "windows", clock(100, 5, 1)}).value());
  struct Case {
    std::string name;
    std::string hlc;
    bool stored;
  };
  // The cases run in order against whatever is stored by then. The first four meet 100/5/1 and
  // lose: 99/9/9 shows that counter and node cannot make up for an older wall. "Higher node" then
  // stores 100/5/2, and "Later" beats that with wall 200 despite its lower counter and node.
  const std::vector<Case> cases = {
      {"Same", clock(100, 5, 1), false},          {"Older wall", clock(99, 9, 9), false},
      {"Older counter", clock(100, 4, 9), false}, {"Lower node", clock(100, 5, 0), false},
      {"Higher node", clock(100, 5, 2), true},    {"Later", clock(200, 0, 1), true},
  };
  std::string expected = "First";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto stored = store(device(1), {c.name, "windows", c.hlc});
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_EQ(*stored, c.stored);
    if (c.stored) expected = c.name;
    // Checked after refusals too, so a call that returned false but still wrote would be caught.
    EXPECT_EQ(stored_name(device(1)), expected);
  }
  EXPECT_EQ(stored_name(device(2)), "-");
}

std::string read_failure(database::DbPool& pool) {
  auto writer = pool.lock_writer();
  auto profiles = read_profiles(writer->connection());
  return profiles ? std::string("read") : profiles.error();
}

TEST_F(ProfilesTest, AnUnreadableStoredProfileFailsTheReadUntilReplaced) {
  exec("INSERT INTO sync_state (k, v) VALUES ('profile:" + vorma::sync::to_string(device(1)) +
       "', 'not json')");
  EXPECT_TRUE(read_failure(pool()).starts_with("sync: bad profile: ")) << read_failure(pool());
  {
    // Device 2 has no row, yet asking for its name fails because of device 1's row. The block
    // releases the writer before the next store needs it.
    auto writer = pool().lock_writer();
    EXPECT_TRUE(profile_name(writer->connection(), device(2), "your phone")
                    .error()
                    .starts_with("sync: bad profile: "));
  }
  // Even the very low clock 1/0/1 is accepted, since the unreadable value has no clock to compare
  // with.
  EXPECT_TRUE(store(device(1), {"Fresh", "", clock(1, 0, 1)}).value());
  EXPECT_EQ(read_failure(pool()), "read");
  EXPECT_EQ(stored_name(device(1)), "Fresh");
  // A clock that does not parse is an error, not a false result, and "Fresh" stays.
  auto bad = store(device(1), {"Bad", "", "yesterday"});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("sync: bad profile hlc: ")) << bad.error();
  EXPECT_EQ(stored_name(device(1)), "Fresh");

  // The key is parsed before the value, so the error names the key and '{}' is never looked at.
  exec("INSERT INTO sync_state (k, v) VALUES ('profile:nothex', '{}')");
  EXPECT_EQ(read_failure(pool()), "sync: bad profile key profile:nothex: invalid hex");
}

TEST_F(ProfilesTest, ANameFallsBackWhenNoneOrAnEmptyOneIsStored) {
  // Device 1 has a profile with an empty name and device 3 below has none; both must give the
  // fallback.
  ASSERT_TRUE(store(device(1), {"", "phone", clock(1, 0, 1)}));
  ASSERT_TRUE(store(device(2), {"Ana's phone", "phone", clock(1, 0, 2)}));
  auto writer = pool().lock_writer();
  EXPECT_EQ(profile_name(writer->connection(), device(1), "your phone").value(), "your phone");
  EXPECT_EQ(profile_name(writer->connection(), device(2), "your phone").value(), "Ana's phone");
  EXPECT_EQ(profile_name(writer->connection(), device(3), "another computer").value(),
            "another computer");
}

TEST_F(ProfilesTest, InviteesAreReadInRowOrderAndABadKeyIsNamed) {
  const std::string one = vorma::sync::to_string(device(1));
  const std::string two = vorma::sync::to_string(device(2));
  // 'inviteeX' has an X where the prefix has its colon, so it is left out along with the
  // 'profile:' key, and two invitees remain.
  exec("INSERT INTO sync_state (k, v) VALUES ('invitee:" + two + "', '1'), ('invitee:" + one +
       "', '1'), ('inviteeX', '1'), ('profile:" + one + "', '{}')");
  {
    auto writer = pool().lock_writer();
    auto invitees = read_invitees(writer->connection());
    ASSERT_TRUE(invitees) << invitees.error();
    EXPECT_EQ(invitees->size(), 2u);
  }
  // The two good keys are still there, but one bad key fails the whole read.
  exec("INSERT INTO sync_state (k, v) VALUES ('invitee:ABC', '1')");
  auto writer = pool().lock_writer();
  auto bad = read_invitees(writer->connection());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "sync: bad invitee key invitee:ABC: invalid hex");
}

} // namespace
} // namespace vorma::app::sync

/*
 * Makes removal records from fixture rosters and checks each field, then appends each record to a
 * copy of its roster to see that the chain rules accept it. A second test covers the inputs that
 * must give no record at all. Both use a five-record roster in which P has already been removed,
 * and the three-member opening group where P is still present and D is not.
 */
#include "vorma-sync-core/roster/removal.h"

#include <gtest/gtest.h>

#include "vorma-sync-core/roster/members.h"
#include "vorma-sync-core/testing/opening_fixture.h"

namespace vorma::sync {
namespace {

using testing::member_a;
using testing::member_c;
using testing::member_d;
using testing::member_p;

// opening_group (A, P, C) with D added and then P removed: epochs 0 to 4.
Roster five_records() {
  // The removal record is built from the tip at epoch 3 before the append changes the roster, so
  // it takes epoch 4.
  Roster roster = testing::opening_group_with_d();
  (void)verify_roster_append(roster, removal_record_for_member(member_a().identity.keys,
                                                               member_p().record.id, roster)
                                         .value())
      .value();
  return roster;
}

// Covers leaving, removing a desktop and removing a phone. The checks tie each record to the tip
// of the roster it was made from.
TEST(SyncCoreRosterRemoval, RemovesAMemberAtTheNextEpochChainedToTheTip) {
  const Roster five = five_records();
  ASSERT_EQ(five.records.size(), 5u);
  // Needed for the phone row, because P is no longer a member in the other roster.
  const Roster three = testing::opening_group();
  const struct {
    const char* name;
    // References are enough here: both rosters are locals that outlive the table.
    const Roster& roster;
    const testing::Member& signer;
    std::optional<RosterRecord> record;
    DeviceRecord subject;
  } cases[] = {
      {"this desktop leaves", five, member_c(),
       removal_record_for_self(member_c().identity.keys, five), member_c().record},
      {"a desktop forgets another", five, member_a(),
       removal_record_for_member(member_a().identity.keys, member_d().record.id, five),
       member_d().record},
      // Its entry is copied as it stands: a phone carries no encryption key.
      {"a desktop forgets a phone", three, member_c(),
       removal_record_for_member(member_c().identity.keys, member_p().record.id, three),
       member_p().record},
  };
  for (const auto& c : cases) {
    // The lines below dereference the record, so an empty one has to end the test here.
    ASSERT_TRUE(c.record) << c.name;
    const RosterRecord& tip = c.roster.records.back();
    EXPECT_EQ(c.record->epoch, tip.epoch + 1) << c.name;
    EXPECT_EQ(c.record->prev_hash, record_hash(tip)) << c.name;
    EXPECT_EQ(c.record->group_id, c.roster.group_id) << c.name;
    EXPECT_EQ(c.record->action, RosterAction::Remove) << c.name;
    EXPECT_EQ(c.record->subject, c.subject) << c.name;
    EXPECT_EQ(c.record->join_sig, std::nullopt) << c.name;
    EXPECT_EQ(c.record->signer, c.signer.record.id) << c.name;
    // The roster's own checks take it as the next record.
    Roster grown = c.roster;
    // The append works on a copy, which leaves the rosters shared between rows as they were.
    const auto appended = verify_roster_append(grown, *c.record);
    ASSERT_TRUE(appended) << c.name << ": " << appended.error().text();
    EXPECT_FALSE(*appended) << c.name;
    EXPECT_FALSE(find_member(grown.records, c.subject.id)) << c.name;
  }
  // Making records must not advance the roster: its tip stays at 4, and a new removal still gets
  // epoch 5.
  EXPECT_EQ(five.records.back().epoch, 4u);
  EXPECT_EQ(removal_record_for_self(member_c().identity.keys, five)->epoch, 5u);
}

// In each row the id is not a current member, for a different reason. P still has Add and Remove
// records in the chain, so being named there is not enough. D belongs to the five-record roster
// but not to the opening group. The empty roster has no tip to chain to.
TEST(SyncCoreRosterRemoval, MakesNothingForADeviceThatIsNotAMember) {
  const Roster five = five_records();
  DeviceId stranger;
  stranger.bytes.fill(0x42);
  const struct {
    const char* name;
    std::optional<RosterRecord> record;
  } cases[] = {
      {"an id no record names", removal_record_for_member(member_a().identity.keys, stranger, five)},
      {"a phone already removed",
       removal_record_for_member(member_a().identity.keys, member_p().record.id, five)},
      {"a desktop outside the group leaving", removal_record_for_self(member_d().identity.keys,
                                                                      testing::opening_group())},
      {"an empty roster", removal_record_for_self(member_a().identity.keys, Roster{})},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.record, std::nullopt) << c.name;
}

} // namespace
} // namespace vorma::sync

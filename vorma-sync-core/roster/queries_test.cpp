/*
 * Builds small roster chains from a table of steps and checks what the roster queries answer about
 * them. Each test lists named cases with a chain or stored result and the expected answer, then
 * runs one query over every row. The first covers which desktops are current, the second which
 * device added a phone, the third the epoch at the stored tip. The chains are signed with the
 * fixture members' keys, so signers and subjects can be compared by id.
 */
#include "vorma-sync-core/roster/queries.h"

#include <gtest/gtest.h>

#include "vorma-sync-core/roster/members.h"
#include "vorma-sync-core/testing/opening_fixture.h"

namespace vorma::sync {
namespace {

using testing::Member;
using testing::member_a;
using testing::member_c;
using testing::member_d;
using testing::member_p;

// Records made in order by the record maker alone; the queries check
// nothing, so the chain need not pass the roster's own rules.
struct Step {
  // The members are held by reference, which is enough because chain_of reads the steps only
  // during the call that receives them.
  const Member& signer;
  RosterAction action;
  const Member& subject;
};
std::vector<RosterRecord> chain_of(std::initializer_list<Step> steps) {
  std::vector<RosterRecord> records;
  for (const Step& s : steps) {
    // The hash is taken from the last record before the new one is pushed, so each record is
    // chained to its predecessor. With no predecessor the genesis gets the zero digest.
    const Digest32 prev = records.empty() ? Digest32{} : record_hash(records.back());
    // The size is read before the push, so it is the new record's index: four steps get epochs 0,
    // 1, 2 and 3. The join signature is left out even on Add.
    records.push_back(make_roster_record(s.signer.identity.keys, testing::group_one(),
                                         records.size(), prev, s.action, s.subject.record,
                                         std::nullopt));
  }
  return records;
}

constexpr auto kGenesis = RosterAction::Genesis;
constexpr auto kAdd = RosterAction::Add;
constexpr auto kRemove = RosterAction::Remove;

// genesis(A), add(C desktop), add(P phone, by C), remove(C)
std::vector<RosterRecord> phone_outlives_its_desktop() {
  // C signs the Add of P at epoch 2 and is itself removed at epoch 3, so P stays a member while
  // the device that added it is not.
  return chain_of({{member_a(), kGenesis, member_a()},
                   {member_a(), kAdd, member_c()},
                   {member_c(), kAdd, member_p()},
                   {member_a(), kRemove, member_c()}});
}

// Reduces members to their ids in the same order, so comparing the vectors also catches a wrong
// order or a duplicate.
std::vector<DeviceId> ids_of(const std::vector<DeviceRecord>& members) {
  std::vector<DeviceId> out;
  for (const DeviceRecord& m : members)
    out.push_back(m.id);
  return out;
}

// Each row replays adds and removes and expects only the desktops left at the end. In the second
// row D joins before C, so the answer must be A, D, C, with P dropped although it joined first
// after the genesis. In the third, A signs its own removal and only C remains. An empty chain
// gives an empty list, not an error.
TEST(SyncCoreRosterQueries, ActiveMembersAreTheCurrentDesktopsInOrder) {
  const struct {
    const char* name;
    std::vector<RosterRecord> records;
    std::vector<DeviceId> expected;
  } cases[] = {
      {"a phone outlives the desktop that added it", phone_outlives_its_desktop(),
       {member_a().record.id}},
      {"desktops in the order they joined, phones left out",
       chain_of({{member_a(), kGenesis, member_a()},
                 {member_a(), kAdd, member_p()},
                 {member_a(), kAdd, member_d()},
                 {member_a(), kAdd, member_c()}}),
       {member_a().record.id, member_d().record.id, member_c().record.id}},
      {"a desktop that removed itself",
       chain_of({{member_a(), kGenesis, member_a()},
                 {member_a(), kAdd, member_c()},
                 {member_a(), kRemove, member_a()}}),
       {member_c().record.id}},
      {"no records", {}, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ids_of(active_members(c.records)), c.expected) << c.name;
}

// The answer must come from the Add that made the phone a current member, not from the first Add
// that names it.
TEST(SyncCoreRosterQueries, APhoneWasAddedByTheSignerOfItsNewestAdd) {
  // P is added by A at epoch 2, removed at epoch 3 and added by C at epoch 4, so the expected
  // signer is C. Stopping at the first Add would give A.
  const std::vector<RosterRecord> readded = chain_of({{member_a(), kGenesis, member_a()},
                                                      {member_a(), kAdd, member_c()},
                                                      {member_a(), kAdd, member_p()},
                                                      {member_a(), kRemove, member_p()},
                                                      {member_c(), kAdd, member_p()}});
  // An Add for P exists here, but the later Remove ends its membership, so the expected answer is
  // empty.
  const std::vector<RosterRecord> removed = chain_of({{member_a(), kGenesis, member_a()},
                                                      {member_a(), kAdd, member_p()},
                                                      {member_a(), kRemove, member_p()}});
  const struct {
    const char* name;
    std::vector<RosterRecord> records;
    DeviceId device;
    std::optional<DeviceId> expected;
  } cases[] = {
      {"its desktop has since left", phone_outlives_its_desktop(), member_p().record.id,
       member_c().record.id},
      {"a desktop is added by nobody", phone_outlives_its_desktop(), member_a().record.id,
       std::nullopt},
      {"added again by another desktop", readded, member_p().record.id, member_c().record.id},
      {"a phone no longer a member", removed, member_p().record.id, std::nullopt},
      {"an id no record names", phone_outlives_its_desktop(), member_d().record.id, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(member_added_by(c.records, c.device), c.expected) << c.name;
}

// Epochs count from 0, so five records report 4 and a lone genesis reports 0. A missing roster
// turns into an error with a fixed text, while a failed load must pass its own text through
// unchanged.
TEST(SyncCoreRosterQueries, TheCurrentEpochIsTheStoredTips) {
  const struct {
    const char* name;
    // One type carries all three outcomes of a load: a roster, an empty optional, or an error
    // text.
    StoredRoster stored;
    std::expected<std::uint64_t, std::string> expected;
  } cases[] = {
      {"a chain of five records",
       Roster{testing::group_one(), chain_of({{member_a(), kGenesis, member_a()},
                                              {member_a(), kAdd, member_c()},
                                              {member_a(), kAdd, member_p()},
                                              {member_a(), kRemove, member_p()},
                                              {member_a(), kAdd, member_d()}})},
       4u},
      {"only the genesis", Roster{testing::group_one(), chain_of({{member_a(), kGenesis, member_a()}})},
       0u},
      {"no stored roster", std::optional<Roster>{}, std::unexpected(std::string("sync: no roster"))},
      {"the load failed", std::unexpected(std::string("sync: stored roster belongs to another group")),
       std::unexpected(std::string("sync: stored roster belongs to another group"))},
  };
  for (const auto& c : cases)
    EXPECT_EQ(current_roster_epoch(c.stored), c.expected) << c.name;
}

} // namespace
} // namespace vorma::sync

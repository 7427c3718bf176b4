#include "app/sync/store/stored_roster.h"

#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"
#include "app/sync/store/sync_state.h"
#include "vorma-core/base64.h"
#include "vorma-sync-core/hex.h"
#include "vorma-sync-core/testing/roster_fixture.h"

namespace vorma::app::sync {
namespace {

namespace fixture = vorma::sync::testing;
using vorma::sync::Roster;

class StoredRosterTest : public database::testing::LibraryTest {
protected:
  void put(std::string_view key, std::string_view value) {
    auto writer = pool().lock_writer();
    ASSERT_TRUE(writer);
    ASSERT_TRUE(write_sync_state(writer->connection(), key, value));
  }
  vorma::sync::StoredRoster read() {
    auto writer = pool().lock_writer();
    EXPECT_TRUE(writer);
    return read_stored_roster(writer->connection());
  }
  std::string error_of(const vorma::sync::StoredRoster& stored) {
    return stored ? std::string("no error") : stored.error();
  }
  static std::string group_hex() { return vorma::sync::to_hex(fixture::group_one()); }
  static std::string chain_of_three() { return roster_text(fixture::group_of_three().records); }
};

TEST_F(StoredRosterTest, NothingStoredOrHalfStoredReadsAsNoGroup) {
  auto none = read();
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());

  put("group", group_hex());
  auto group_only = load_roster(pool());
  ASSERT_TRUE(group_only) << group_only.error();
  EXPECT_FALSE(group_only->has_value());
  EXPECT_EQ(stored_group_id(pool()), std::nullopt);

  exec("DELETE FROM sync_state");
  put("roster", chain_of_three());
  auto roster_only = read();
  ASSERT_TRUE(roster_only);
  EXPECT_FALSE(roster_only->has_value());
}

TEST_F(StoredRosterTest, InitThenReadGivesTheChainAndItsGroup) {
  const Roster three = fixture::group_of_three();
  {
    auto writer = pool().lock_writer();
    ASSERT_TRUE(writer);
    auto done = init_roster(writer->connection(), three.group_id, three.records);
    ASSERT_TRUE(done) << done.error();
  }
  EXPECT_EQ(rows("SELECT v FROM sync_state WHERE k = 'group'"), group_hex());

  auto stored = load_roster(pool());
  ASSERT_TRUE(stored) << stored.error();
  ASSERT_TRUE(stored->has_value());
  EXPECT_EQ((*stored)->group_id, fixture::group_one());
  ASSERT_EQ((*stored)->records.size(), 3u);
  EXPECT_EQ(roster_text((*stored)->records), chain_of_three());

  auto group = load_roster_opt(pool());
  ASSERT_TRUE(group);
  EXPECT_EQ(*group, fixture::group_one());
  EXPECT_EQ(stored_group_id(pool()), fixture::group_one());
}

TEST_F(StoredRosterTest, RosterTextIsBase64OfLengthPrefixedRecords) {
  const Roster three = fixture::group_of_three();
  auto bytes = base64_decode(roster_text(three.records));
  ASSERT_TRUE(bytes);
  const auto first = vorma::sync::roster_record_bytes(three.records[0]);
  ASSERT_GE(bytes->size(), 4 + first.size());
  const std::uint32_t length = (std::uint32_t{(*bytes)[0]} << 24) |
                               (std::uint32_t{(*bytes)[1]} << 16) |
                               (std::uint32_t{(*bytes)[2]} << 8) | (*bytes)[3];
  EXPECT_EQ(length, first.size());
  EXPECT_TRUE(std::equal(first.begin(), first.end(), bytes->begin() + 4));
}

// A chain of `records` as stored, with `cut` bytes taken off its end.
std::string chain_text(std::span<const vorma::sync::RosterRecord> records, std::size_t cut = 0) {
  auto bytes = vorma::sync::encode_chain(records);
  bytes.resize(bytes.size() - cut);
  return base64_encode(bytes);
}

Roster genesis_of_another_group() {
  vorma::sync::GroupId other{};
  other.fill(0xee);
  return vorma::sync::check_genesis(
             vorma::sync::make_roster_record(fixture::desktop_keys_a(), other, 0, {},
                                             vorma::sync::RosterAction::Genesis,
                                             fixture::desktop_a(), std::nullopt))
      .value();
}

struct BadStoredCase {
  std::string name;
  std::string group;
  std::string roster;
  std::string error;
};

TEST_F(StoredRosterTest, UnreadableRostersFailAndStayStored) {
  const Roster three = fixture::group_of_three();
  std::vector<vorma::sync::RosterRecord> twice = three.records;
  twice.push_back(three.records[1]);
  const std::string upper_group = "000102030405060708090A0B0C0D0E0F";

  const std::vector<BadStoredCase> cases = {
      {"symbol outside the alphabet", group_hex(), "AAA!",
       "sync: stored roster not base64: invalid symbol 33, offset 3"},
      {"url-safe alphabet", group_hex(), "ab-_",
       "sync: stored roster not base64: invalid symbol 45, offset 2"},
      {"length not a multiple of four", group_hex(), "AAAAA",
       "sync: stored roster not base64: invalid length"},
      {"unused bits set", group_hex(),
       "AB==", "sync: stored roster not base64: invalid last symbol 66, offset 1"},
      {"three padding symbols", group_hex(),
       "A===", "sync: stored roster not base64: invalid padding"},
      {"empty chain", group_hex(), "", "sync: stored roster invalid: truncated input"},
      {"last record cut by one byte", group_hex(), chain_text(three.records, 1),
       "sync: stored roster invalid: truncated input"},
      {"a record repeated", group_hex(), chain_text(twice),
       "sync: stored roster invalid: roster epoch out of order"},
      {"upper-case group", upper_group, chain_text(three.records),
       "sync: stored group invalid: invalid hex"},
      {"short group", "0001", chain_text(three.records),
       "sync: stored group invalid: invalid length"},
      {"another group's chain", group_hex(), chain_text(genesis_of_another_group().records),
       "sync: stored roster belongs to another group"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM sync_state");
    put("group", c.group);
    put("roster", c.roster);
    EXPECT_EQ(error_of(load_roster(pool())), c.error);
    EXPECT_EQ(error_of(read()), c.error);
    auto group = load_roster_opt(pool());
    ASSERT_FALSE(group);
    EXPECT_EQ(group.error(), c.error);
    EXPECT_EQ(stored_group_id(pool()), std::nullopt);
    EXPECT_EQ(rows("SELECT k, v FROM sync_state ORDER BY k"),
              "group|" + c.group + ";roster|" + c.roster);
  }
}

// A memo answers as a fresh read does, whatever the stored texts became
// since it verified them: a shorter chain, a chain spoiled in place, another
// group's id.
TEST_F(StoredRosterTest, AMemoAnswersAsAFreshReadAfterEveryChange) {
  const Roster three = fixture::group_of_three();
  std::vector<vorma::sync::RosterRecord> twice = three.records;
  twice.push_back(three.records[1]);
  const std::vector<std::pair<std::string, std::string>> stored = {
      {group_hex(), chain_text(three.records)},
      {group_hex(), chain_text(three.records)},
      {group_hex(), chain_text(std::vector(three.records.begin(), three.records.begin() + 2))},
      {group_hex(), chain_text(twice)},
      {group_hex(), chain_text(three.records)},
      {group_hex(), chain_text(three.records, 1)},
      {"000102030405060708090a0b0c0d0e0e", chain_text(three.records)},
      {group_hex(), chain_text(genesis_of_another_group().records)},
      {group_hex(), chain_text(three.records)},
  };
  RosterMemo memo;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    SCOPED_TRACE(i);
    exec("DELETE FROM sync_state");
    put("group", stored[i].first);
    put("roster", stored[i].second);
    const auto fresh = read();
    const auto remembered = load_roster(pool(), memo);
    ASSERT_EQ(fresh.has_value(), remembered.has_value());
    if (!fresh) {
      EXPECT_EQ(remembered.error(), fresh.error());
      continue;
    }
    ASSERT_TRUE(fresh->has_value() && remembered->has_value());
    EXPECT_EQ((*remembered)->group_id, (*fresh)->group_id);
    EXPECT_EQ(roster_text((*remembered)->records), roster_text((*fresh)->records));
  }
  exec("DELETE FROM sync_state");
  auto none = load_roster(pool(), memo);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
}

TEST_F(StoredRosterTest, InitRefusesWhenEitherKeyExists) {
  const Roster three = fixture::group_of_three();
  for (std::string_view existing : {"group", "roster"}) {
    SCOPED_TRACE(std::string(existing));
    exec("DELETE FROM sync_state");
    put(existing, "earlier");
    auto writer = pool().lock_writer();
    ASSERT_TRUE(writer);
    auto done = init_roster(writer->connection(), three.group_id, three.records);
    ASSERT_FALSE(done);
    EXPECT_TRUE(done.error().starts_with("sync: init roster failed: UNIQUE constraint failed"))
        << done.error();
    EXPECT_EQ(database::testing::rows_text(writer->connection(),
                                           "SELECT k, v FROM sync_state ORDER BY k"),
              std::string(existing) + "|earlier");
  }
}

} // namespace
} // namespace vorma::app::sync

/*
 * Pins down how backups are named, made and pruned, using the fixture's library and a folder below
 * its directory. The name cases go straight to the parser. The fixture tests plant decoy files,
 * copy the library through the writer connection and compare the folder's whole listing
 * afterwards. The refusals run in an order that matters: the folder must still be absent after the
 * first one, and only later does a plain file take its place.
 */
#include "app/sync/backup/presync_backup.h"

#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"

namespace vorma::app::sync {
namespace {

using std::chrono::seconds;
using std::chrono::system_clock;

class PresyncBackupTest : public database::testing::LibraryTest {
protected:
  std::filesystem::path backups() const { return dir_.path() / "sync" / "backups"; }
  void touch(std::string_view name) {
    std::filesystem::create_directories(backups());
    std::ofstream(backups() / name) << "x";
  }
  std::set<std::string> names() const {
    std::set<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(backups()))
      out.insert(entry.path().filename().string());
    return out;
  }
};

TEST(PresyncBackupName, OnlyTheBackupFormCounts) {
  struct Case {
    std::string name;
    std::optional<std::uint64_t> number;
  };
  // The number must fit 64 bits: 18446744073709551615 is the largest that does, and one more gives
  // none instead of wrapping to 0. One leading plus is accepted, but a plus alone, a minus or no
  // digits give none. The suffix is matched with its case.
  const std::vector<Case> cases = {
      {"vorma-presync-12.sqlite", 12},
      {"vorma-presync-+9.sqlite", 9},
      {"vorma-presync-0.sqlite", 0},
      {"vorma-presync-18446744073709551615.sqlite", 18446744073709551615ull},
      {"vorma-presync-18446744073709551616.sqlite", std::nullopt},
      {"vorma-presync-.sqlite", std::nullopt},
      {"vorma-presync-+.sqlite", std::nullopt},
      {"vorma-presync-x.sqlite", std::nullopt},
      {"vorma-presync--1.sqlite", std::nullopt},
      {"vorma-presync-12.sqlite.partial", std::nullopt},
      {"vorma-presync-12.SQLITE", std::nullopt},
      {"notes.txt", std::nullopt},
      {std::string("vorma-presync-1\xff.sqlite"), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(presync_backup_number(c.name), c.number);
  }
}

TEST_F(PresyncBackupTest, ACopyIsNamedByItsSecondAndOnlyTheNewestBackupStays) {
  // 5 and 12 are proper backup names that the new copy must displace. The next three don't parse
  // as backups, so they must survive.
  touch("vorma-presync-5.sqlite");
  touch("vorma-presync-12.sqlite");
  touch("vorma-presync-x.sqlite");
  touch("vorma-presync-3.sqlite.partial");
  touch("notes.txt");
  // A row to look for in the copy, which shows that it holds the library's data and not just the
  // right name.
  exec("INSERT INTO sync_state (k, v) VALUES ('group', 'g')");
  auto writer = pool().lock_writer();
  // 1767110400999 ms is 1767110400 s and 999 ms. The name keeps whole seconds, so the fraction
  // must not round it up to 1767110401.
  auto made =
      make_presync_backup(writer->connection(), backups(),
                          system_clock::time_point(std::chrono::milliseconds(1'767'110'400'999)));
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(*made, backups() / "vorma-presync-1767110400.sqlite");
  EXPECT_EQ(names(),
            (std::set<std::string>{"vorma-presync-1767110400.sqlite", "vorma-presync-x.sqlite",
                                   "vorma-presync-3.sqlite.partial", "notes.txt"}));
  auto copy = database::Connection::open(made->string(), database::Connection::Mode::ReadOnly);
  ASSERT_TRUE(copy);
  EXPECT_EQ(database::testing::rows_text(*copy, "SELECT v FROM sync_state WHERE k = 'group'"), "g");

  // With no number to keep, even the copy just made goes.
  prune_presync_backups(backups(), std::nullopt);
  EXPECT_EQ(list_presync_backups(backups()), std::vector<std::uint64_t>{});
  EXPECT_EQ(list_presync_backups(dir_.path() / "missing"), std::vector<std::uint64_t>{});
}

TEST_F(PresyncBackupTest, FailuresLeaveNoFileBehind) {
  auto writer = pool().lock_writer();
  {
    // The transaction ends with this block; left open, it would make the calls below fail for the
    // same reason.
    auto tx = writer->connection().begin();
    ASSERT_TRUE(tx);
    auto inside = make_presync_backup(writer->connection(), backups(), system_clock::now());
    ASSERT_FALSE(inside);
    EXPECT_EQ(inside.error(), "sync: a backup can't run inside a transaction");
  }
  // The refusal has to come before the folder is created.
  EXPECT_FALSE(std::filesystem::exists(backups()));

  // Two seconds before the epoch can't become an unsigned number, so the distance is reported in
  // milliseconds instead.
  auto early =
      make_presync_backup(writer->connection(), backups(), system_clock::time_point(-seconds(2)));
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error(), "sync: clock before epoch: 2000ms");

  std::filesystem::create_directories(dir_.path() / "sync");
  std::ofstream(backups()) << "a file where the folder goes";
  auto blocked = make_presync_backup(writer->connection(), backups(), system_clock::now());
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().starts_with("sync: create backup dir failed: ")) << blocked.error();
}

} // namespace
} // namespace vorma::app::sync

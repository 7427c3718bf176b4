/*
 * Checks the sync catalogue against figures written out by hand, so that a table added, dropped or
 * moved, or a changed column count, fails here. The first test walks the tables by position and
 * looks each one up again by name; the second asks about single columns and follows the parent
 * references back into the catalogue.
 */
#include "vorma-sync-core/exchange/catalogue.h"

#include <gtest/gtest.h>

namespace vorma::sync {
namespace {

TEST(SyncCatalogue, NineTablesWithTheirKeysAndOwners) {
  struct Case {
    std::string_view name;
    std::size_t synced;
    std::string_view first;
    std::optional<std::string_view> owner;
    bool link;
  };
  const Case cases[] = {
      {"meeting", 18, "id", "id", false},
      {"segment", 14, "id", "meetingId", false},
      {"summary", 8, "id", "meetingId", false},
      {"note", 8, "id", "meetingId", false},
      {"action_point", 8, "id", "sourceMeetingId", false},
      {"tag", 4, "id", std::nullopt, false},
      {"dictation", 8, "id", std::nullopt, false},
      {"action_point_meeting", 3, "actionPointId", "meetingId", true},
      {"meeting_tag", 3, "meetingId", "meetingId", true},
  };
  // Stops the test on a different count, since the loop indexes both lists with one counter.
  ASSERT_EQ(sync_tables().size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const SyncTable& table = sync_tables()[i];
    EXPECT_EQ(table.name, cases[i].name);
    EXPECT_EQ(table.synced_columns.size(), cases[i].synced) << table.name;
    EXPECT_EQ(table.synced_columns.front(), cases[i].first) << table.name;
    EXPECT_EQ(table.owner_column, cases[i].owner) << table.name;
    EXPECT_EQ(table.is_link(), cases[i].link) << table.name;
    // Compares addresses: the lookup has to return the entry in the list itself, not an equal
    // copy.
    EXPECT_EQ(find_sync_table(table.name), &table);
    for (auto local : table.local_columns) EXPECT_FALSE(table.is_synced(local)) << local;
  }
  EXPECT_EQ(find_sync_table("speaker"), nullptr);
  // The lookup respects case, so the capital letter makes this an unknown table.
  EXPECT_EQ(find_sync_table("Meeting"), nullptr);
}

TEST(SyncCatalogue, ColumnsByName) {
  const SyncTable& segment = *find_sync_table("segment");
  EXPECT_TRUE(segment.is_blob("embedding"));
  EXPECT_FALSE(segment.is_blob("text"));
  // Positions count from zero: 11 is the twelfth of the 14 synced columns.
  EXPECT_EQ(segment.column_index("embedding"), 11u);
  EXPECT_EQ(segment.column_index("speakerId"), std::nullopt);
  EXPECT_TRUE(is_optional_column("summary", "cutOff"));
  EXPECT_FALSE(is_optional_column("summary", "content"));
  for (const auto& parent : sync_parents()) {
    ASSERT_NE(find_sync_table(parent.child_table), nullptr);
    EXPECT_TRUE(find_sync_table(parent.child_table)->is_synced(parent.child_column));
    EXPECT_NE(find_sync_table(parent.parent_table), nullptr);
  }
}

} // namespace
} // namespace vorma::sync

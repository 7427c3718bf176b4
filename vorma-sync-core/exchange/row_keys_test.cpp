/*
 * Pins the length limits of an id, the split of link keys and the exact refusal texts. It relies
 * on the catalogue holding "meeting_tag" as a link table and "meeting" as a plain one.
 */
#include "vorma-sync-core/exchange/row_keys.h"

#include <gtest/gtest.h>

namespace vorma::sync {
namespace {

TEST(RowKeys, IdsAreOneTo128BytesWithoutABar) {
  EXPECT_EQ(check_id(std::string(128, 'a')), std::nullopt);
  for (const std::string& bad : {std::string(), std::string(129, 'a'), std::string("a|b")})
    EXPECT_EQ(check_id(bad), "sync: refused a bad id") << bad.size();
}

TEST(RowKeys, LinkKeysSplitAtTheFirstBar) {
  const SyncTable& link = *find_sync_table("meeting_tag");
  auto pairs = key_columns(link, "m1|t1");
  ASSERT_TRUE(pairs) << pairs.error();
  ASSERT_EQ(pairs->size(), 2u);
  EXPECT_EQ((*pairs)[0], (std::pair<std::string_view, std::string>{"meetingId", "m1"}));
  EXPECT_EQ((*pairs)[1], (std::pair<std::string_view, std::string>{"tagId", "t1"}));

  // A bar is present, so the split goes ahead and the half "t1|x" is refused as an id.
  EXPECT_EQ(key_columns(link, "m1|t1|x").error(), "sync: refused a bad id");
  EXPECT_EQ(key_columns(link, "m1").error(), "sync: refused a bad meeting_tag key");
  // The first half is empty, which fails the id check.
  EXPECT_EQ(key_columns(link, "|t1").error(), "sync: refused a bad id");
  EXPECT_EQ(split_link_key("m1"), (std::pair<std::string_view, std::string_view>{"m1", ""}));

  const SyncTable& meeting = *find_sync_table("meeting");
  // A plain table's key is not split, so the bar itself is refused.
  EXPECT_EQ(key_columns(meeting, "a|b").error(), "sync: refused a bad id");
  EXPECT_EQ(key_column_names(meeting), std::vector<std::string_view>{"id"});
  EXPECT_EQ(key_column_names(link), (std::vector<std::string_view>{"meetingId", "tagId"}));
}

} // namespace
} // namespace vorma::sync

/*
 * Pins down the hue computed from a tag name and the create-or-return behaviour of upsert_tag. The
 * UpsertTag tests go through upsert, which locks the writer, and then compare the stored rows with
 * the returned tag.
 */
#include "app/database/tags.h"

#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"
#include "vorma-core/ids.h"

namespace vorma::app::database {
namespace {

TEST(HueForName, FollowsTheLowerCasedNameHash) {
  struct Case {
    const char* name;
    int hue;
  };
  // The empty name's 61 is also the FNV start value modulo 360: 2166136261 = 360 * 6017045 + 61.
  const Case cases[] = {
      {"abc", 251}, {"Work", 264}, {"work", 264}, {"WORK", 264}, {"Customer calls", 80}, {"", 61},
  };
  for (const auto& c : cases)
    EXPECT_EQ(hue_for_name(c.name), c.hue) << c.name;
}

TEST(HueForName, LowerCasesBeyondAscii) {
  // ASCII folding alone would leave these capitals' bytes unchanged and so hash different input
  // for each pair.
  EXPECT_EQ(hue_for_name("ÄRGER"), hue_for_name("ärger"));
  EXPECT_EQ(hue_for_name("ΣΟΦΙΑ"), hue_for_name("σοφια"));
  EXPECT_NE(hue_for_name("ärger"), hue_for_name("arger"));
}

class UpsertTag : public testing::LibraryTest {
protected:
  Result<Tag> upsert(std::string_view name) {
    auto writer = pool().lock_writer();
    if (!writer) return std::unexpected(writer.error());
    return upsert_tag(writer->connection(), name);
  }
};

TEST_F(UpsertTag, CreatesATagWithTheHueOfItsName) {
  auto tag = upsert("Work");
  ASSERT_TRUE(tag) << tag.error().message;
  EXPECT_TRUE(is_uuid_v4(tag->id));
  EXPECT_EQ(tag->name, "Work");
  EXPECT_EQ(tag->hue, 264);
  EXPECT_GT(tag->created_at, 1.7e9);
  EXPECT_EQ(rows("SELECT id = '" + tag->id + "', name, hue FROM tag"), "1|Work|264");
}

TEST_F(UpsertTag, GivesTheExistingTagOfTheSameNameUnderAnyCase) {
  // Hue 7 and time 100 differ from what a new "Work" tag would get (264 and the current time), so
  // an overwrite would show.
  exec("INSERT INTO tag (id, name, hue, createdAt) VALUES ('t1', 'Work', 7, 100)");
  auto tag = upsert("work");
  ASSERT_TRUE(tag) << tag.error().message;
  EXPECT_EQ(*tag, (Tag{"t1", "Work", 7, 100.0}));
  EXPECT_EQ(rows("SELECT id, name, hue, createdAt FROM tag"), "t1|Work|7|100.0");
}

TEST_F(UpsertTag, NamesOnlyDifferingInNonAsciiCaseAreTwoTags) {
  // NOCASE folds only ASCII letters, so these names do not conflict, although hue_for_name gives
  // both the same hue.
  ASSERT_TRUE(upsert("Ärger"));
  ASSERT_TRUE(upsert("ärger"));
  EXPECT_EQ(rows("SELECT count(*) FROM tag"), "2");
}

TEST_F(UpsertTag, ReportsTheDatabaseError) {
  exec("CREATE TRIGGER no_tags BEFORE INSERT ON tag BEGIN SELECT RAISE(ABORT, 'full'); END");
  auto tag = upsert("Work");
  ASSERT_FALSE(tag);
  EXPECT_EQ(tag.error().message, "Failed to upsert tag Work: full");
}

} // namespace
} // namespace vorma::app::database

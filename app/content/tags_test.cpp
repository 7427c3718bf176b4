/*
 * Runs the tag functions against a fixture's library and checks both what they give back and what
 * the tables hold afterwards. The name functions are tested as plain calls. The store tests mostly
 * seed rows with direct SQL, call the store, then read the tables back as text through rows(),
 * where "|" parts columns and ";" parts rows. Seeding this way gives known ids, hues and times, so
 * a value the store recomputed or overwrote shows up. Triggers that abort a statement bring about
 * the database failures.
 */
#include "app/content/tags.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"
#include "vorma-core/ids.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::content {
namespace {

// The three spellings of "Work" agree because lower-casing comes before the hash. The empty name
// feeds no bytes in, so the FNV-1a offset basis is left as it is: 2166136261 modulo 360 is 61.
TEST(HueForName, FollowsTheLowerCasedNameHash) {
  struct Case {
    const char* name;
    int hue;
  };
  const Case cases[] = {
      {"abc", 251}, {"Work", 264}, {"work", 264}, {"WORK", 264}, {"Customer calls", 80}, {"", 61},
  };
  for (const auto& c : cases)
    EXPECT_EQ(hue_for_name(c.name), c.hue) << c.name;
}

TEST(HueForName, LowerCasesBeyondAscii) {
  EXPECT_EQ(hue_for_name("ÄRGER"), hue_for_name("ärger"));
  EXPECT_EQ(hue_for_name("ΣΟΦΙΑ"), hue_for_name("σοφια"));
  // Lower-casing keeps accents, so these two names hash different bytes. Unequal hues hold for
  // this pair, not for names in general: with 360 hues, different names can share one.
  EXPECT_NE(hue_for_name("ärger"), hue_for_name("arger"));
}

class UpsertTag : public database::testing::LibraryTest {
protected:
  // upsert_tag works on a connection its caller holds, so the writer is kept in a local until the
  // call is done. Failing to get the writer comes back as this function's error.
  Result<Tag> upsert(std::string_view name) {
    VORMA_ASSIGN_OR_RETURN(auto writer, pool().lock_writer());
    return upsert_tag(writer.connection(), name);
  }
};

TEST_F(UpsertTag, CreatesATagWithTheHueOfItsName) {
  auto tag = upsert("Work");
  ASSERT_TRUE(tag) << tag.error().message;
  EXPECT_TRUE(is_uuid_v4(tag->id));
  EXPECT_EQ(tag->name, "Work");
  EXPECT_EQ(tag->hue, 264);
  // A creation time left at its default of 0 fails here.
  EXPECT_GT(tag->created_at, 1.7e9);
  // The id differs on each run, so SQL compares it and the first column reads 1 when the stored id
  // is the returned one.
  EXPECT_EQ(rows("SELECT id = '" + tag->id + "', name, hue FROM tag"), "1|Work|264");
}

TEST_F(UpsertTag, GivesTheExistingTagOfTheSameNameUnderAnyCase) {
  // Hue 7 is deliberately not the 264 that "Work" hashes to, and the time is far in the past, so a
  // tag that was rebuilt instead of read back would differ.
  exec("INSERT INTO tag (id, name, hue, createdAt) VALUES ('t1', 'Work', 7, 100)");
  auto tag = upsert("work");
  ASSERT_TRUE(tag) << tag.error().message;
  EXPECT_EQ(*tag, (Tag{"t1", "Work", 7, 100.0}));
  EXPECT_EQ(rows("SELECT id, name, hue, createdAt FROM tag"), "t1|Work|7|100.0");
}

// The unique name index sees two names here, though hue_for_name, which lower-cases beyond ASCII,
// gives both the same hue.
TEST_F(UpsertTag, NamesOnlyDifferingInNonAsciiCaseAreTwoTags) {
  ASSERT_TRUE(upsert("Ärger"));
  ASSERT_TRUE(upsert("ärger"));
  EXPECT_EQ(rows("SELECT count(*) FROM tag"), "2");
}

TEST_F(UpsertTag, ReportsTheDatabaseError) {
  // The text given to RAISE becomes SQLite's error message, which has to appear after the upsert's
  // own prefix.
  exec("CREATE TRIGGER no_tags BEFORE INSERT ON tag BEGIN SELECT RAISE(ABORT, 'full'); END");
  auto tag = upsert("Work");
  ASSERT_FALSE(tag);
  EXPECT_EQ(tag.error().message, "Failed to upsert tag Work: full");
}

// Only the ends are cut: the double space inside "Two  words" stays. A name of nothing but white
// space comes out empty, which is what create_tag and rename_tag refuse.
TEST(TrimTagName, TrimsUnicodeWhiteSpaceOnly) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"  Work  ", "Work"},
      {"\t\nWork\r", "Work"},
      {"\u00a0\u2003Caf\u00e9\u3000", "Caf\u00e9"}, // no-break, em and ideographic spaces
      {"Two  words", "Two  words"},
      {"   ", ""},
      {"", ""},
      {"\u200bWork", "\u200bWork"}, // zero-width space is not white space
  };
  for (const auto& c : cases)
    EXPECT_EQ(trim_tag_name(c.in), c.out) << c.in;
}

// A library with three meetings and helpers for the tag store.
class TagStore : public database::testing::LibraryTest {
protected:
  // The base set-up goes first, as the insert needs its library. The meetings must exist because
  // meeting_tag rows are held to a foreign key.
  void SetUp() override {
    database::testing::LibraryTest::SetUp();
    exec("INSERT INTO meeting (id, startedAt, state) VALUES "
         "('m1', 1, 'ended'), ('m2', 2, 'ended'), ('m3', 3, 'ended')");
  }

  // Writes the row without create_tag, so the hue is whatever the test gives, not the hash of the
  // name. The values are pasted into the SQL text: keep single quotes out of them.
  void tag(const char* id, const char* name, int hue = 1, double created = 10) {
    exec(fmt::format("INSERT INTO tag (id, name, hue, createdAt) VALUES ('{}', '{}', {}, {})", id,
                     name, hue, created));
  }
  // Both the meeting and the tag must already exist. Giving each link its own `added` value lets a
  // test tell which link survived a merge.
  void carry(const char* meeting, const char* tag_id, double added) {
    exec(fmt::format("INSERT INTO meeting_tag (meetingId, tagId, addedAt) VALUES ('{}', '{}', {})",
                     meeting, tag_id, added));
  }
  static std::vector<std::string> names(const std::vector<Tag>& tags) {
    std::vector<std::string> out;
    for (const auto& t : tags)
      out.push_back(t.name);
    return out;
  }
};

TEST_F(TagStore, CreateTrimsAndFoldsAsciiCaseOntoTheExistingTag) {
  auto work = create_tag(pool(), "  Work  ");
  ASSERT_TRUE(work) << work.error().message;
  EXPECT_EQ(work->name, "Work");
  EXPECT_EQ(work->hue, 264);
  auto again = create_tag(pool(), "work");
  ASSERT_TRUE(again) << again.error().message;
  // Tag equality compares the id, hue and creation time too, so this shows that no second tag was
  // made.
  EXPECT_EQ(*again, *work);
  EXPECT_EQ(rows("SELECT name FROM tag"), "Work");
}

TEST_F(TagStore, CreateRefusesBlankNames) {
  for (const char* blank : {"", "   ", "\u00a0\t"}) {
    auto tag = create_tag(pool(), blank);
    ASSERT_FALSE(tag) << blank;
    EXPECT_EQ(tag.error().message, "Tag name cannot be empty");
  }
  EXPECT_EQ(rows("SELECT count(*) FROM tag"), "0");
}

TEST_F(TagStore, RenameOntoAnExistingNameFoldsTheTagIntoIt) {
  tag("a", "Sales", 5, 10);
  tag("b", "Clients", 7, 20);
  carry("m1", "a", 101);
  carry("m2", "a", 102);
  carry("m2", "b", 202);
  carry("m3", "b", 203);
  // The trimmed name matches "Clients" under NOCASE, so a folds into b. m1 had only a and moves
  // over with its 101; m2 had both and keeps b's 202, not 102; m3 stays at 203.
  auto result = rename_tag(pool(), "a", " clients ");
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(*result, (Tag{"b", "Clients", 7, 20.0}));
  EXPECT_EQ(rows("SELECT id FROM tag"), "b");
  EXPECT_EQ(rows("SELECT meetingId, tagId, addedAt FROM meeting_tag ORDER BY meetingId"),
            "m1|b|101.0;m2|b|202.0;m3|b|203.0");
}

TEST_F(TagStore, RenameWithinTheSameNameChangesOnlyTheLetterCase) {
  auto work = create_tag(pool(), "work");
  ASSERT_TRUE(work);
  // Under NOCASE the new name matches the tag being renamed. That match must not count as another
  // tag, or the tag would be folded into itself and deleted.
  auto renamed = rename_tag(pool(), work->id, "WORK");
  ASSERT_TRUE(renamed) << renamed.error().message;
  EXPECT_EQ(*renamed, (Tag{work->id, "WORK", work->hue, work->created_at}));
  EXPECT_EQ(rows("SELECT name, hue FROM tag"), "WORK|264");
}

TEST_F(TagStore, RenameToAFreshNameKeepsTheHue) {
  tag("a", "Work", 264);
  // "Customer calls" would hash to 80, so a hue worked out again on rename would not be 264.
  auto renamed = rename_tag(pool(), "a", "Customer calls");
  ASSERT_TRUE(renamed) << renamed.error().message;
  EXPECT_EQ(*renamed, (Tag{"a", "Customer calls", 264, 10.0}));
}

// The first case asks for a name that b already holds: the unknown id must be reported, with b and
// its meeting left alone.
TEST_F(TagStore, RenameRefusalsChangeNothing) {
  tag("b", "Clients");
  carry("m1", "b", 1);
  struct Case {
    const char* id;
    const char* name;
    const char* error;
  } cases[] = {
      {"missing", "clients", "Tag missing not found"},
      {"missing", "Fresh", "Tag missing not found"},
      {"b", " \t ", "Tag name cannot be empty"},
  };
  for (const auto& c : cases) {
    auto renamed = rename_tag(pool(), c.id, c.name);
    ASSERT_FALSE(renamed) << c.id << " " << c.name;
    EXPECT_EQ(renamed.error().message, c.error);
  }
  EXPECT_EQ(rows("SELECT id, name FROM tag"), "b|Clients");
  EXPECT_EQ(rows("SELECT meetingId, tagId FROM meeting_tag"), "m1|b");
}

TEST_F(TagStore, AFailedFoldRollsBackTheCopiedMeetings) {
  tag("a", "Sales");
  tag("b", "Clients");
  carry("m1", "a", 1);
  // The fold copies the links before it deletes the tag, so blocking the delete stops it halfway.
  // Without the rollback, m1 would be left carrying b as well.
  exec("CREATE TRIGGER keep_tags BEFORE DELETE ON tag BEGIN SELECT RAISE(ABORT, 'locked'); END");
  auto renamed = rename_tag(pool(), "a", "clients");
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error().message, "Failed to drop merged tag a: locked");
  EXPECT_EQ(rows("SELECT meetingId, tagId FROM meeting_tag"), "m1|a");
  EXPECT_EQ(rows("SELECT id FROM tag ORDER BY id"), "a;b");
}

TEST_F(TagStore, MeetingTagsAddOnceAndRemoveQuietly) {
  tag("t", "Work");
  ASSERT_TRUE(add_meeting_tag(pool(), "m1", "t"));
  // Replaces the time of the first add with a known one, so a second add that overwrote it would
  // not read 5.0.
  exec("UPDATE meeting_tag SET addedAt = 5");
  ASSERT_TRUE(add_meeting_tag(pool(), "m1", "t"));
  EXPECT_EQ(rows("SELECT meetingId, tagId, addedAt FROM meeting_tag"), "m1|t|5.0");
  EXPECT_TRUE(remove_meeting_tag(pool(), "m2", "t"));
  EXPECT_TRUE(remove_meeting_tag(pool(), "m1", "t"));
  EXPECT_EQ(rows("SELECT count(*) FROM meeting_tag"), "0");
}

// SQLite's message does not say which key failed, so each side is tried alone; the store's prefix
// names both ids.
TEST_F(TagStore, AddingAnUnknownMeetingOrTagFailsTheForeignKey) {
  tag("t", "Work");
  auto no_meeting = add_meeting_tag(pool(), "nope", "t");
  ASSERT_FALSE(no_meeting);
  EXPECT_EQ(no_meeting.error().message,
            "Failed to attach tag t to nope: FOREIGN KEY constraint failed");
  auto no_tag = add_meeting_tag(pool(), "m1", "gone");
  ASSERT_FALSE(no_tag);
  EXPECT_EQ(no_tag.error().message,
            "Failed to attach tag gone to m1: FOREIGN KEY constraint failed");
}

// Plain byte order would put "Gamma" before "beta", as capitals come first; NOCASE puts "beta"
// ahead. "Ä" is C3 84 and "ä" is C3 A4 in UTF-8, hence their order. m1 gets "Gamma" before
// "Alpha", so insertion order cannot pass for sorting.
TEST_F(TagStore, ListsSortByNameUnderNocase) {
  tag("1", "beta");
  tag("2", "Alpha");
  tag("3", "Ärger");
  tag("4", "ärger");
  tag("5", "Gamma");
  carry("m1", "5", 1);
  carry("m1", "2", 1);
  auto all = list_tags(pool());
  ASSERT_TRUE(all) << all.error().message;
  // NOCASE folds only ASCII, so the two non-ASCII names sort by their bytes after the rest.
  EXPECT_EQ(names(*all), (std::vector<std::string>{"Alpha", "beta", "Gamma", "Ärger", "ärger"}));
  auto of_m1 = list_meeting_tags(pool(), "m1");
  ASSERT_TRUE(of_m1) << of_m1.error().message;
  EXPECT_EQ(names(*of_m1), (std::vector<std::string>{"Alpha", "Gamma"}));
}

TEST_F(TagStore, UsageCountsMeetingsAndFollowsDeletes) {
  tag("a", "Alpha");
  tag("b", "Beta");
  tag("c", "Unused");
  carry("m1", "a", 1);
  carry("m2", "a", 1);
  carry("m2", "b", 1);
  // Deletes the meeting with plain SQL, so the database itself must drop m1's link. Alpha's count
  // then falls from 2 to 1.
  exec("DELETE FROM meeting WHERE id = 'm1'");
  ASSERT_TRUE(delete_tag(pool(), "b"));
  ASSERT_TRUE(delete_tag(pool(), "no-such-tag"));
  auto usage = list_tags_with_usage(pool());
  ASSERT_TRUE(usage) << usage.error().message;
  ASSERT_EQ(usage->size(), 2u);
  EXPECT_EQ((*usage)[0], (TagUsage{{"a", "Alpha", 1, 10.0}, 1}));
  EXPECT_EQ((*usage)[1], (TagUsage{{"c", "Unused", 1, 10.0}, 0}));
  EXPECT_EQ(rows("SELECT meetingId, tagId FROM meeting_tag"), "m2|a");
}

TEST_F(TagStore, ListsSkipUnreadableRowsWithAWarning) {
  tag("good", "Good");
  // SQLite accepts 'soon' as text in createdAt, and tag_from_row takes only a number there, so
  // this row can be stored but not read.
  exec("INSERT INTO tag (id, name, hue, createdAt) VALUES ('bad', 'Bad', 3, 'soon')");
  carry("m1", "good", 1);
  carry("m1", "bad", 1);
  vorma::testing::LogCapture logs;
  auto all = list_tags(pool());
  ASSERT_TRUE(all) << all.error().message;
  EXPECT_EQ(names(*all), (std::vector<std::string>{"Good"}));
  EXPECT_TRUE(logs.contains("Skipping malformed tag row: "));
  auto usage = list_tags_with_usage(pool());
  ASSERT_TRUE(usage) << usage.error().message;
  EXPECT_EQ(usage->size(), 1u);
  EXPECT_TRUE(logs.contains("Skipping malformed tag usage row: "));
  auto of_m1 = list_meeting_tags(pool(), "m1");
  ASSERT_TRUE(of_m1);
  EXPECT_EQ(names(*of_m1), (std::vector<std::string>{"Good"}));
  auto batch = list_tags_for_meetings(pool(), {"m1"});
  ASSERT_TRUE(batch);
  EXPECT_EQ(names(batch->at("m1")), (std::vector<std::string>{"Good"}));
  EXPECT_TRUE(logs.contains("Skipping malformed meeting_tag row: "));
}

// Counts the statements a connection runs and the parameters of each.
int count_statement(unsigned, void* context, void* stmt, void*) {
  // `context` is the vector handed to sqlite3_trace_v2, and for SQLITE_TRACE_STMT the third
  // argument is the prepared statement.
  static_cast<std::vector<int>*>(context)->push_back(
      sqlite3_bind_parameter_count(static_cast<sqlite3_stmt*>(stmt)));
  return 0;
}

TEST_F(TagStore, TagsForManyMeetingsAreReadInBatchesOf500) {
  tag("a", "Alpha");
  tag("z", "Zulu");
  std::vector<std::string> ids;
  for (int i = 0; i < 1201; ++i)
    ids.push_back("x" + std::to_string(i));
  // Positions 0, 700 and 1200 put one real meeting in each batch: 0 to 499, 500 to 999, and 1000
  // to 1200.
  ids[0] = "m1";
  ids[700] = "m2";
  ids[1200] = "m3";
  carry("m1", "z", 1);
  carry("m1", "a", 1);
  carry("m3", "a", 1);

  std::vector<int> statements;
  // The trace belongs to one connection, so the test holds that connection and passes it to the
  // overload that takes one.
  auto writer = pool().lock_writer();
  ASSERT_TRUE(writer);
  sqlite3_trace_v2(writer->connection().raw(), SQLITE_TRACE_STMT, count_statement, &statements);
  auto tags = list_tags_for_meetings(writer->connection(), ids);
  // A zero mask ends the trace. The connection outlives this test's local vector, so the callback
  // must not stay registered with a pointer to it.
  sqlite3_trace_v2(writer->connection().raw(), 0, nullptr, nullptr);
  ASSERT_TRUE(tags) << tags.error().message;
  // One parameter per id and nothing else bound: 1201 ids make 500 + 500 + 201.
  EXPECT_EQ(statements, (std::vector<int>{500, 500, 201}));
  ASSERT_EQ(tags->size(), 2u); // m2 carries no tag
  EXPECT_EQ(names(tags->at("m1")), (std::vector<std::string>{"Alpha", "Zulu"}));
  EXPECT_EQ(names(tags->at("m3")), (std::vector<std::string>{"Alpha"}));
}

TEST_F(TagStore, AnIdRepeatedAcrossBatchesListsItsTagsOnce) {
  tag("a", "Alpha");
  carry("m1", "a", 1);
  // Cut into 500s as they stand, these 602 ids would put "m1" in both batches and list Alpha
  // twice. Repeats must go before the split, which leaves two ids.
  std::vector<std::string> ids(600, "m1");
  ids.push_back("m2");
  ids.push_back("m1");
  auto tags = list_tags_for_meetings(pool(), ids);
  ASSERT_TRUE(tags) << tags.error().message;
  EXPECT_EQ(names(tags->at("m1")), (std::vector<std::string>{"Alpha"}));
}

TEST_F(TagStore, NoMeetingIdsGiveAnEmptyMap) {
  auto tags = list_tags_for_meetings(pool(), {});
  ASSERT_TRUE(tags);
  EXPECT_TRUE(tags->empty());
}

} // namespace
} // namespace vorma::app::content

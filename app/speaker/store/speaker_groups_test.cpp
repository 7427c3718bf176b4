/*
 * Tests the group store directly, through its functions and through raw SQL on a test library. The
 * helpers create groups and read terms while reporting any failure, so the tests can chain calls
 * and check only the results. Raw SQL serves to look at rows the functions do not expose, and to
 * plant states they would not produce, such as an unreadable time or a trigger that makes an
 * insert fail. Much of the checking concerns what remains after a refusal or a repeated call.
 */
#include "app/speaker/store/speaker_groups.h"

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/content/tags.h"
#include "app/speaker/testing/store_fixture.h"

namespace vorma::app::speaker::store {
namespace {

using Strings = std::vector<std::string>;

class SpeakerGroups : public testing::store::StoreLibraryTest {
protected:
  // Memberships need an existing speaker row. Ana and Bob have one; "ghost" and "nobody" are left
  // out on purpose.
  void SetUp() override {
    StoreLibraryTest::SetUp();
    speaker("ana", "Ana");
    speaker("bob", "Bob");
  }

  // On failure the message is printed and an empty group is returned, so the test runs on instead
  // of reading a missing value.
  SpeakerGroup create(std::string_view name, std::optional<std::string> member = std::nullopt) {
    auto group = upsert_speaker_group(pool(), name, member);
    EXPECT_TRUE(group) << group.error().message;
    return group.value_or(SpeakerGroup{});
  }
  Strings terms(std::string_view group_id) {
    auto listed = list_group_vocab_terms(pool(), group_id);
    EXPECT_TRUE(listed) << listed.error().message;
    return listed.value_or(Strings{});
  }
  std::string groups() { return rows("SELECT name FROM speaker_group ORDER BY name"); }
};

TEST_F(SpeakerGroups, CreationTrimsAndFindsAnExistingNameIgnoringAsciiCase) {
  const SpeakerGroup sales = create("  Sales ");
  EXPECT_EQ(sales.name, "Sales");
  // A UUID in text form: 32 hexadecimal digits and 4 hyphens.
  EXPECT_EQ(sales.id.size(), 36u);
  EXPECT_EQ(sales.hue, content::hue_for_name("Sales"));
  EXPECT_EQ(sales.member_count, 0);

  // Compares the whole struct, so id, spelling, hue, time and count must all be those of the first
  // call.
  EXPECT_EQ(create("sales"), sales);
  EXPECT_EQ(groups(), "Sales");

  // NOCASE folds only A-Z: these are two groups, with one hue between them.
  const SpeakerGroup upper = create("\u00c9quipe");
  const SpeakerGroup lower = create("\u00e9quipe");
  EXPECT_NE(upper.id, lower.id);
  EXPECT_EQ(upper.hue, lower.hue);
}

TEST_F(SpeakerGroups, CreationWithASpeakerCountsTheNewMemberOnly) {
  EXPECT_EQ(create("Sales", "ana").member_count, 1);
  // The existing group is read with one member, and the row added for Bob makes it 2.
  EXPECT_EQ(create("SALES", "bob").member_count, 2);
  // Bob is already in, so the ignored insert adds 0 to the 2 that were read.
  EXPECT_EQ(create("sales", "bob").member_count, 2);
  EXPECT_EQ(rows("SELECT speakerId FROM speaker_group_member ORDER BY speakerId"), "ana;bob");
}

TEST_F(SpeakerGroups, AFailedMemberLeavesNoGroupBehind) {
  // The group row is written before the member is tried, so the empty list below proves that it
  // was rolled back. The message carries the trimmed "New".
  auto made = upsert_speaker_group(pool(), " New ", std::string("ghost"));
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().message,
            "Failed to add ghost to group New: FOREIGN KEY constraint failed");
  EXPECT_EQ(groups(), "");
}

TEST_F(SpeakerGroups, BlankNamesAreRefusedForCreationAndRenaming) {
  const SpeakerGroup sales = create("Sales");
  // The last entry is a tab, a no-break space and an ideographic space; trimming only ASCII white
  // space would leave a name behind.
  for (const char* blank : {"", "   ", "\t\u00a0\u3000"}) {
    SCOPED_TRACE(blank);
    auto made = upsert_speaker_group(pool(), blank, std::string("ana"));
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().message, "Group name cannot be empty");
    auto renamed = rename_speaker_group(pool(), sales.id, blank);
    ASSERT_FALSE(renamed);
    EXPECT_EQ(renamed.error().message, "Group name cannot be empty");
  }
  EXPECT_EQ(groups(), "Sales");
  // The refused creations named Ana, so a membership row here would mean that part of one went
  // through.
  EXPECT_EQ(rows("SELECT COUNT(*) FROM speaker_group_member"), "0");
}

TEST_F(SpeakerGroups, RenamingKeepsHueAndTimeAndTellsConflictsApart) {
  const SpeakerGroup sales = create("Sales", "ana");
  create("Marketing");

  // Differs from the stored name only in capitals, which must not count as a clash with itself.
  auto shouted = rename_speaker_group(pool(), sales.id, " SALES ");
  ASSERT_TRUE(shouted) << shouted.error().message;
  // The hue and time are those from creation, and the count of 1 is Ana, read by the same
  // statement that renames.
  EXPECT_EQ(*shouted, (SpeakerGroup{sales.id, "SALES", sales.hue, sales.created_at, 1}));

  // The messages quote the requested name, trimmed but in the caller's capitals, not the stored
  // "Marketing".
  const std::pair<std::string, std::string> failures[] = {
      {"  marketing ", "A group named \"marketing\" already exists"},
      {"MARKETING", "A group named \"MARKETING\" already exists"},
  };
  for (const auto& [name, error] : failures) {
    auto renamed = rename_speaker_group(pool(), sales.id, name);
    ASSERT_FALSE(renamed);
    EXPECT_EQ(renamed.error().message, error);
  }
  // "Other" is free, so no constraint is hit and the missing row alone decides the message.
  auto missing = rename_speaker_group(pool(), "nope", "Other");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "Group nope not found");
  EXPECT_EQ(groups(), "Marketing;SALES");
}

TEST_F(SpeakerGroups, ListsAreInNameOrderWithEveryMemberCounted) {
  const SpeakerGroup beta = create("beta", "ana");
  const SpeakerGroup alpha = create("Alpha", "bob");
  const SpeakerGroup gamma = create("gamma", "ana");
  ASSERT_TRUE(add_speaker_to_group(pool(), gamma.id, "bob"));

  auto all = list_speaker_groups(pool());
  ASSERT_TRUE(all) << all.error().message;
  // The gamma record was taken before Bob joined, so it is written out again with a count of 2,
  // while the other two are compared as created.
  EXPECT_EQ(*all, (std::vector<SpeakerGroup>{
                      alpha, beta, {gamma.id, "gamma", gamma.hue, gamma.created_at, 2}}));
  auto anas = list_groups_for_speaker(pool(), "ana");
  ASSERT_TRUE(anas) << anas.error().message;
  ASSERT_EQ(anas->size(), 2u);
  EXPECT_EQ((*anas)[0].id, beta.id);
  // Ana's list still counts Bob, since the filter on the speaker does not narrow the count.
  EXPECT_EQ((*anas)[1].member_count, 2);
  EXPECT_TRUE(list_groups_for_speaker(pool(), "nobody")->empty());
}

TEST_F(SpeakerGroups, AnUnreadableRowFailsTheWholeList) {
  create("Sales");
  // SQLite keeps text it cannot turn into a number, so the row exists but its time does not read
  // as a double.
  exec("UPDATE speaker_group SET createdAt = 'soon'");
  auto all = list_speaker_groups(pool());
  ASSERT_FALSE(all);
  EXPECT_TRUE(all.error().message.starts_with("Failed to collect speaker groups: "))
      << all.error().message;
}

TEST_F(SpeakerGroups, MembershipIsIdempotentAndChecked) {
  const SpeakerGroup sales = create("Sales");
  ASSERT_TRUE(add_speaker_to_group(pool(), sales.id, "ana"));
  // A recognisable time, so that the second add would show if it rewrote the row. It prints as 5.0
  // because the column holds a real number.
  exec("UPDATE speaker_group_member SET addedAt = 5");
  ASSERT_TRUE(add_speaker_to_group(pool(), sales.id, "ana"));
  EXPECT_EQ(rows("SELECT speakerId, addedAt FROM speaker_group_member"), "ana|5.0");

  // The first pair lacks the group, the second the speaker; both meet the same foreign-key
  // failure.
  const std::pair<std::string, std::string> unknown[] = {{"nope", "ana"}, {sales.id, "ghost"}};
  for (const auto& [group_id, speaker_id] : unknown) {
    auto added = add_speaker_to_group(pool(), group_id, speaker_id);
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().message, fmt::format("Failed to add {} to group {}: FOREIGN KEY "
                                                 "constraint failed",
                                                 speaker_id, group_id));
  }
  // Bob was not a member, and removing him still succeeds.
  EXPECT_TRUE(remove_speaker_from_group(pool(), sales.id, "bob"));
  ASSERT_TRUE(remove_speaker_from_group(pool(), sales.id, "ana"));
  EXPECT_EQ(rows("SELECT COUNT(*) FROM speaker_group_member"), "0");
}

TEST_F(SpeakerGroups, DeletingTakesMembersAndTermsAndMayRepeat) {
  const SpeakerGroup sales = create("Sales", "ana");
  ASSERT_TRUE(set_group_vocab_terms(pool(), sales.id, Strings{"Roadmap"}));
  ASSERT_TRUE(delete_speaker_group(pool(), sales.id));
  ASSERT_TRUE(delete_speaker_group(pool(), sales.id));
  // The three counts are added, and since none can be negative, 0 means that all three tables are
  // empty.
  EXPECT_EQ(rows("SELECT (SELECT COUNT(*) FROM speaker_group) + (SELECT COUNT(*) FROM "
                 "speaker_group_member) + (SELECT COUNT(*) FROM speaker_group_vocab_term)"),
            "0");
}

TEST_F(SpeakerGroups, TermsAreCleanedCappedAndKeptInOrder) {
  Strings many;
  for (int i = 0; i < 250; ++i)
    many.push_back(fmt::format("Term{:03}", i));
  // Term000 to Term199. Each is seven characters long and distinct, so only the cap can shorten
  // the list.
  const Strings first_200(many.begin(), many.begin() + 200);
  // This letter takes two bytes in UTF-8, so the term is 300 characters or 600 bytes; a cut at 200
  // bytes would leave just 100 characters.
  std::string accented;
  for (int i = 0; i < 300; ++i)
    accented += "\u00e9";
  std::string accented_200;
  for (int i = 0; i < 200; ++i)
    accented_200 += "\u00e9";

  struct Case {
    const char* name;
    Strings request;
    Strings stored;
  };
  const Case cases[] = {
      {"short, blank and case-folded repeats dropped",
       {"  ab", "Roadmap", "roadmap", "", "API"},
       {"Roadmap", "API"}},
      {"non-ASCII case folds too",
       {"\u00c9quipe", "\u00e9QUIPE", " Zo\u00eb\t"},
       {"\u00c9quipe", "Zo\u00eb"}},
      {"at most 200", many, first_200},
      {"cut to 200 characters, not bytes", {accented}, {accented_200}},
      {"nothing accepted clears", {" ", "ab"}, {}},
  };
  // One group serves all the cases, so each also shows that the list before it was replaced, and
  // the last one that it was cleared.
  const SpeakerGroup sales = create("Sales");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto stored = set_group_vocab_terms(pool(), sales.id, c.request);
    ASSERT_TRUE(stored) << stored.error().message;
    EXPECT_EQ(*stored, c.stored);
    // Reads the rows back, so the returned list is held against what was stored, order included.
    EXPECT_EQ(terms(sales.id), c.stored);
  }
  EXPECT_TRUE(terms("nope").empty());
}

TEST_F(SpeakerGroups, AFailedReplacementKeepsThePreviousTerms) {
  const SpeakerGroup sales = create("Sales");
  ASSERT_TRUE(set_group_vocab_terms(pool(), sales.id, Strings{"Roadmap", "Budget"}));
  // Lets "Alpha" in and stops at "Boom". By then the old terms are deleted, so finding them again
  // below shows that the transaction undid both steps.
  exec("CREATE TRIGGER no_boom BEFORE INSERT ON speaker_group_vocab_term WHEN NEW.text = 'Boom' "
       "BEGIN SELECT RAISE(ABORT, 'boom'); END");
  auto replaced = set_group_vocab_terms(pool(), sales.id, Strings{"Alpha", "Boom"});
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error().message, "Failed to insert group vocab term: boom");
  EXPECT_EQ(terms(sales.id), (Strings{"Roadmap", "Budget"}));

  // An unknown group fails at its first term, but an empty list only clears.
  auto unknown = set_group_vocab_terms(pool(), "nope", Strings{"Roadmap"});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message,
            "Failed to insert group vocab term: FOREIGN KEY constraint failed");
  EXPECT_TRUE(set_group_vocab_terms(pool(), "nope", Strings{}));
}

TEST(SpeakerGroupJson, KeysInRecordOrder) {
  // The fields are given in declaration order: id, name, hue, creation time, member count.
  // Reordering the struct would break this line and the one in the renaming test.
  const SpeakerGroup group{"g1", "Sales", 12, 1.5, 2};
  EXPECT_EQ(speaker_group_json(group).dump(),
            R"({"id":"g1","name":"Sales","hue":12,"createdAt":1.5,"memberCount":2})");
  EXPECT_EQ(speaker_groups_json({}).dump(), "[]");
}

} // namespace
} // namespace vorma::app::speaker::store

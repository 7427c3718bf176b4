/*
 * Runs the tag commands through the command fixture and checks three things together: the JSON
 * answer, the error text and the events that reached the fake shell. Two meetings, "m1" and "m2",
 * are in the database before each test. Events add up over a test in the order they were emitted,
 * so a single comparison at the end covers a whole run of calls, and an empty list shows that
 * neither failures nor reads announced anything. The last test hands a table of refused names to
 * the fixture.
 */
#include "app/content/tag_commands.h"

#include <gtest/gtest.h>

#include "app/commands/command_context.h"
#include "app/commands/testing/command_fixture.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/text/limits.h"
#include "platform/shell/testing/fake_shell.h"

namespace vorma::app::content {
namespace {

// The events are compared as text, so the order of the domains counts as well as their names.
constexpr const char* kTagsOnly = R"(db:invalidated {"domains":["tags"]})";
constexpr const char* kMeetingTags = R"(db:invalidated {"domains":["meetings","upcoming","tags"]})";

class TagCommands : public commands::testing::LibraryCommandTest {
protected:
  // The base set-up has to come first, since the insert needs its database. The tests attach tags
  // to these two meetings by id.
  void SetUp() override {
    commands::testing::LibraryCommandTest::SetUp();
    exec(
        "INSERT INTO meeting (id, startedAt, state) VALUES ('m1', 1, 'ended'), ('m2', 2, 'ended')");
  }

  std::vector<std::string> events() const { return shell_.emitted_text(); }
};

TEST_F(TagCommands, CreateAnswersTheTagAndInvalidatesTags) {
  // The spaces around the name check that the stored and answered name is the trimmed one.
  auto tag = call("db_create_tag", Json{{"name", " Work "}}, db_create_tag_command);
  ASSERT_TRUE(tag) << tag.error().message;
  EXPECT_EQ((*tag)["name"], "Work");
  // The hue is computed from the name, so this fixed number would reveal a change to the hash that
  // would give new tags other colours.
  EXPECT_EQ((*tag)["hue"], 264);
  std::vector<std::string> keys;
  for (const auto& [key, value] : tag->items())
    keys.push_back(key);
  // OrderedJson keeps the order in which keys were added, so this pins the order written by
  // to_json.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "hue", "createdAt"}));
  EXPECT_EQ(events(), (std::vector<std::string>{kTagsOnly}));
}

// One failure from each depth: a blank name, a rename of an id that does not exist, and a link
// that the database itself refuses.
TEST_F(TagCommands, FailedChangesEmitNothing) {
  auto blank = call("db_create_tag", Json{{"name", "  "}}, db_create_tag_command);
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message, "Tag name cannot be empty");
  auto missing =
      call("db_rename_tag", Json{{"tagId", "ghost"}, {"name", "X"}}, db_rename_tag_command);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "Tag ghost not found");
  // No code looks the tag up before attaching it; the foreign key refuses the insert, so this also
  // shows that the constraint is enforced on the connection.
  auto unknown = call("db_add_meeting_tag", Json{{"meetingId", "m1"}, {"tagId", "ghost"}},
                      db_add_meeting_tag_command);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message,
            "Failed to attach tag ghost to m1: FOREIGN KEY constraint failed");
  EXPECT_TRUE(events().empty());
}

TEST_F(TagCommands, MeetingTagChangesInvalidateMeetingsUpcomingAndTags) {
  auto work = call("db_create_tag", Json{{"name", "Work"}}, db_create_tag_command);
  ASSERT_TRUE(work);
  const std::string id = (*work)["id"];
  auto sales = call("db_create_tag", Json{{"name", "Sales"}}, db_create_tag_command);
  ASSERT_TRUE(sales);
  const std::string sales_id = (*sales)["id"];

  auto added = call("db_add_meeting_tag", Json{{"meetingId", "m1"}, {"tagId", id}},
                    db_add_meeting_tag_command);
  ASSERT_TRUE(added) << added.error().message;
  EXPECT_TRUE(added->is_null());
  ASSERT_TRUE(call("db_add_meeting_tag", Json{{"meetingId", "m2"}, {"tagId", sales_id}},
                   db_add_meeting_tag_command));
  // "m2" carries Sales, not Work, so there is nothing to detach. The call still succeeds and still
  // emits its event.
  auto removed = call("db_remove_meeting_tag", Json{{"meetingId", "m2"}, {"tagId", id}},
                      db_remove_meeting_tag_command);
  ASSERT_TRUE(removed) << removed.error().message;
  // "WORK" matches the existing "Work" without regard to case, so Sales is folded into it. The
  // answer is the surviving tag with its own id and spelling, not the text that was typed.
  auto renamed =
      call("db_rename_tag", Json{{"tagId", sales_id}, {"name", "WORK"}}, db_rename_tag_command);
  ASSERT_TRUE(renamed) << renamed.error().message;
  EXPECT_EQ((*renamed)["id"], id); // folded into Work
  EXPECT_EQ((*renamed)["name"], "Work");
  auto deleted = call("db_delete_tag", Json{{"tagId", id}}, db_delete_tag_command);
  ASSERT_TRUE(deleted) << deleted.error().message;
  EXPECT_TRUE(deleted->is_null());
  // Seven events for seven calls: the two creations announce tags only, then two attachments, one
  // detachment, the rename and the deletion each announce all three domains.
  EXPECT_EQ(events(), (std::vector<std::string>{kTagsOnly, kTagsOnly, kMeetingTags, kMeetingTags,
                                                kMeetingTags, kMeetingTags, kMeetingTags}));
}

TEST_F(TagCommands, ListsAnswerJsonAndEmitNothing) {
  // The link to 'b' is inserted before the link to 'a', so finding Alpha first for "m1" below
  // comes from sorting by name and not from insertion order.
  exec("INSERT INTO tag (id, name, hue, createdAt) VALUES ('a', 'Alpha', 1, 10), ('b', 'beta', 2, "
       "20);"
       "INSERT INTO meeting_tag (meetingId, tagId, addedAt) VALUES ('m1', 'b', 1), ('m1', 'a', 1)");
  auto all = call("db_list_tags", Json::object(), db_list_tags_command);
  ASSERT_TRUE(all) << all.error().message;
  EXPECT_EQ(all->dump(), R"([{"id":"a","name":"Alpha","hue":1,"createdAt":10.0},)"
                         R"({"id":"b","name":"beta","hue":2,"createdAt":20.0}])");
  // Passes null instead of an object: a command without arguments must not depend on receiving
  // one.
  auto usage = call("db_list_tags_with_usage", Json(), db_list_tags_with_usage_command);
  ASSERT_TRUE(usage) << usage.error().message;
  EXPECT_EQ((*usage)[1].dump(),
            R"({"id":"b","name":"beta","hue":2,"createdAt":20.0,"meetingCount":1})");
  auto of_m1 =
      call("db_list_meeting_tags", Json{{"meetingId", "m1"}}, db_list_meeting_tags_command);
  ASSERT_TRUE(of_m1);
  EXPECT_EQ(of_m1->size(), 2u);
  auto batch = call("db_list_tags_for_meetings", Json{{"meetingIds", Json::array({"m1", "m2"})}},
                    db_list_tags_for_meetings_command);
  ASSERT_TRUE(batch) << batch.error().message;
  ASSERT_TRUE(batch->is_object());
  // "m2" exists but has no tags, so its key is left out rather than mapped to an empty array.
  EXPECT_FALSE(batch->contains("m2"));
  EXPECT_EQ((*batch)["m1"][0]["name"], "Alpha");
  // With no ids the answer is still an object, not null or an array.
  auto none = call("db_list_tags_for_meetings", Json{{"meetingIds", Json::array()}},
                   db_list_tags_for_meetings_command);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->dump(), "{}");
  EXPECT_TRUE(events().empty());
}

TEST_F(TagCommands, AnOverlongOrInvisibleNameIsRefusedUnstored) {
  auto work = call("db_create_tag", Json{{"name", "Work"}}, db_create_tag_command);
  ASSERT_TRUE(work);
  const std::string id = (*work)["id"];
  // Exactly one character over the limit, so a check that was off by one would let it through.
  const std::string too_long(text::kMaxNameLength + 1, 'x');
  const std::string sentence = "Tag name can have at most 500 characters.";
  // Zero-width characters such as U+200B do not have Unicode's White_Space property, so
  // trim_tag_name would leave them in place; it is the text check in the command that refuses
  // them. The rename cases use a real tag, so the refusal comes from the name and not from a
  // missing id. The last argument selects the stored tags.
  expect_refused(
      {
          {"db_create_tag", Json{{"name", too_long}}, db_create_tag_command, sentence},
          {"db_create_tag", Json{{"name", "\u200b"}}, db_create_tag_command,
           "Tag name cannot be empty"},
          {"db_rename_tag", Json{{"tagId", id}, {"name", too_long}}, db_rename_tag_command,
           sentence},
          {"db_rename_tag", Json{{"tagId", id}, {"name", "\u2060\ufeff"}}, db_rename_tag_command,
           "Tag name cannot be empty"},
      },
      "SELECT id, name FROM tag");
}

} // namespace
} // namespace vorma::app::content

#include "app/activity/activity_commands.h"

#include <gtest/gtest.h>

#include "app/activity/testing/activity_fixture.h"

namespace vorma::app::activity {
namespace {

TEST(ActivityKindArgument, DecodesTheTwoKindsAndRefusesTheRest) {
  struct Case {
    const char* json;
    std::optional<ActivityKind> kind;
    const char* error;
  };
  const Case cases[] = {
      {R"("llm")", ActivityKind::Llm, ""},
      {R"("mcp")", ActivityKind::Mcp, ""},
      {R"({"mcp":null})", ActivityKind::Mcp, ""},
      {R"("LLM")", std::nullopt, "unknown variant `LLM`, expected `llm` or `mcp`"},
      {R"({"both":null})", std::nullopt, "unknown variant `both`, expected `llm` or `mcp`"},
      {"3", std::nullopt, "invalid type: integer `3`, expected enum ActivityKind"},
      {"[]", std::nullopt, "invalid type: sequence, expected enum ActivityKind"},
  };
  for (const Case& c : cases) {
    auto kind = activity_kind_from_json(Json::parse(c.json));
    if (c.kind) {
      ASSERT_TRUE(kind) << c.json << ": " << kind.error().message;
      EXPECT_EQ(*kind, *c.kind);
    } else {
      ASSERT_FALSE(kind) << c.json;
      EXPECT_EQ(kind.error().message, c.error);
    }
  }
}

class ActivityCommands : public testing::ActivityTest {};

TEST_F(ActivityCommands, ListPagesOnlyWithBothCursorHalves) {
  for (int i = 0; i < 105; ++i)
    add_row({.started_at = 100.0 + i});
  struct Case {
    Json args;
    std::size_t rows;
    double first_started_at;
  };
  const Case cases[] = {
      {{{"kind", "llm"}}, 100, 204},
      {{{"kind", "llm"}, {"cursorStartedAt", 105.0}, {"cursorId", nullptr}}, 100, 204},
      {{{"kind", "llm"}, {"cursorStartedAt", nullptr}, {"cursorId", 6}}, 100, 204},
      {{{"kind", "llm"}, {"cursorStartedAt", 105.0}, {"cursorId", 6}}, 5, 104},
      {{{"kind", "mcp"}}, 0, 0},
  };
  for (const Case& c : cases) {
    auto answer = call("activity_list", c.args, activity_list_command);
    ASSERT_TRUE(answer) << c.args.dump() << ": " << answer.error().message;
    ASSERT_EQ(answer->size(), c.rows) << c.args.dump();
    if (c.rows > 0) {
      EXPECT_EQ((*answer)[0]["startedAt"], c.first_started_at) << c.args.dump();
    }
  }
  EXPECT_TRUE(invalidations().empty());
}

TEST_F(ActivityCommands, BadArgumentsAreRefusedWithTheDecodersMessage) {
  auto kind = call("activity_list", {{"kind", "all"}}, activity_list_command);
  ASSERT_FALSE(kind);
  EXPECT_EQ(kind.error().message, "invalid args `kind` for command `activity_list`: unknown "
                                  "variant `all`, expected `llm` or `mcp`");
  auto id = call("activity_list", {{"kind", "llm"}, {"cursorStartedAt", 1.0}, {"cursorId", 1.5}},
                 activity_list_command);
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().message, "invalid args `cursorId` for command `activity_list`: expected "
                                "an integer, got a floating-point number");
  auto missing = call("activity_clear", Json::object(), activity_clear_command);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "command activity_clear missing required key kind");
}

TEST_F(ActivityCommands, ClearAnnouncesOnlyASuccessfulDelete) {
  add_row({.kind = "llm"});
  add_row({.kind = "mcp"});
  auto cleared = call("activity_clear", {{"kind", "mcp"}}, activity_clear_command);
  ASSERT_TRUE(cleared) << cleared.error().message;
  EXPECT_TRUE(cleared->is_null());
  EXPECT_EQ(rows("SELECT kind FROM activity"), "llm");
  EXPECT_EQ(invalidations(), std::vector<std::string>{R"({"domains":["activity"]})"});

  exec("DROP TABLE activity");
  auto failed = call("activity_clear", {{"kind", "llm"}}, activity_clear_command);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "Failed to clear activity log: no such table: activity");
  EXPECT_EQ(invalidations().size(), 1u);

  auto listed = call("activity_list", {{"kind", "llm"}}, activity_list_command);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().message, "Failed to prepare activity query: no such table: activity");
}

} // namespace
} // namespace vorma::app::activity

#include "app/mcp_server/tools/tool_args.h"

#include <gtest/gtest.h>

namespace vorma::app::mcp_server {
namespace {

constexpr ArgField kFields[] = {{"meeting_id", true}, {"limit", false}, {"since", false}};

TEST(ReadToolArgs, ObjectsByKeyAndArraysByPosition) {
  auto by_key = read_tool_args(Json::parse(R"({"limit":5,"meeting_id":"m","extra":true})"),
                               "DemoArgs", kFields);
  ASSERT_TRUE(by_key) << by_key.error().message;
  EXPECT_EQ((*by_key)[0], "m");
  EXPECT_EQ((*by_key)[1], 5);
  EXPECT_TRUE((*by_key)[2].is_null());

  auto by_position = read_tool_args(Json::parse(R"(["m", null])"), "DemoArgs", kFields);
  ASSERT_TRUE(by_position) << by_position.error().message;
  EXPECT_EQ((*by_position)[0], "m");
  EXPECT_TRUE((*by_position)[1].is_null());
}

TEST(ReadToolArgs, RefusalsCarryTheDecodersMessages) {
  struct Case {
    const char* args;
    const char* message;
  };
  for (const Case& c : {
           Case{R"({})", "missing field `meeting_id`"},
           Case{R"({"meeting_id":null})", "missing field `meeting_id`"},
           Case{R"([])", "invalid length 0, expected struct DemoArgs with 3 elements"},
           Case{R"("m")", "invalid type: string \"m\", expected struct DemoArgs"},
           Case{R"(7)", "invalid type: integer `7`, expected struct DemoArgs"},
       }) {
    auto values = read_tool_args(Json::parse(c.args), "DemoArgs", kFields);
    ASSERT_FALSE(values) << c.args;
    EXPECT_EQ(values.error().message, c.message);
  }
}

TEST(ToolArgValues, TypedReadsRefuseOtherTypes) {
  EXPECT_EQ(count_arg(Json(10)).value(), 10u);
  EXPECT_FALSE(count_arg(Json(-1)));
  EXPECT_FALSE(count_arg(Json(2.5)));
  EXPECT_EQ(count_arg(Json("10")).error().message, "invalid type: string \"10\", expected u64");
  EXPECT_EQ(text_arg(Json(nullptr)).value(), std::nullopt);
  EXPECT_FALSE(text_arg(Json(1)));
  EXPECT_EQ(flag_arg(Json(true)).value(), true);
  EXPECT_FALSE(flag_arg(Json("true")));
  EXPECT_EQ(integer_arg(Json(-4)).value(), -4);
  EXPECT_FALSE(text_list_arg(Json::parse(R"(["a",1])")));
  EXPECT_EQ(required_text_arg(Json(nullptr), "title").error().message, "missing field `title`");
}

} // namespace
} // namespace vorma::app::mcp_server

#include <string>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"
#include "app/mcp_server/tools/tool_entries.h"

namespace vorma::app::mcp_server {
namespace {

class DictationTools : public database::testing::LibraryTest {
protected:
  void dictation(std::string_view id, std::string_view text, std::string_view cleaned,
                 double created, std::string_view target = "NULL",
                 std::string_view refined = "NULL") {
    exec(fmt::format("INSERT INTO dictation (id, text, cleanedText, createdAt, durationMs, "
                     "wordCount, targetApp, refinedWith) VALUES ('{}', '{}', {}, {}, 1500, 3, {}, "
                     "{})",
                     id, text, cleaned, created, target, refined));
  }

  static Json structured(const ToolOutcome& outcome) {
    auto* result = std::get_if<ToolResult>(&outcome.value);
    if (!result || !result->structured) {
      ADD_FAILURE() << "not a structured result";
      return Json::object();
    }
    return *result->structured;
  }

  static std::string refusal(const ToolOutcome& outcome) {
    auto* result = std::get_if<ToolResult>(&outcome.value);
    if (!result || result->is_error != true || result->texts.empty()) {
      ADD_FAILURE() << "not an error text result";
      return "";
    }
    return result->texts[0];
  }

  Json find(Json args) { return structured(find_dictations_entry(pool(), {}, args)); }

  // The ids `find` lists, in order.
  std::vector<std::string> found_ids(Json args) {
    std::vector<std::string> ids;
    const Json found = find(std::move(args));
    for (const auto& entry : found["dictations"])
      ids.push_back(entry["id"]);
    return ids;
  }
};

TEST_F(DictationTools, ListsNewestFirstWithTheCleanedTextAndGetsBothTexts) {
  dictation("old", "raw words", "NULL", 1700000000.25, "'Terminal'");
  dictation("new", "raw text", "'Clean text.'", 1700000100, "NULL", "'Local model'");

  EXPECT_EQ(find(Json::object()), Json::parse(R"({"dictations":[
      {"createdAt":"2023-11-14T22:15:00.000Z","durationMs":1500,"id":"new","targetApp":null,
       "text":"Clean text.","wordCount":3},
      {"createdAt":"2023-11-14T22:13:20.250Z","durationMs":1500,"id":"old",
       "targetApp":"Terminal","text":"raw words","wordCount":3}]})"));

  EXPECT_EQ(structured(get_dictation_entry(pool(), {}, {{"dictation_id", "new"}})),
            Json::parse(R"({"cleanedText":"Clean text.","createdAt":"2023-11-14T22:15:00.000Z",
                "durationMs":1500,"id":"new","refinedWith":"Local model","targetApp":null,
                "text":"raw text","wordCount":3})"));
  EXPECT_EQ(structured(get_dictation_entry(pool(), {}, Json::parse(R"(["old"])")))["cleanedText"],
            nullptr);
}

TEST_F(DictationTools, ListedTextsStopAtAThousandCharacters) {
  std::string exact;
  for (int i = 0; i < 1000; ++i)
    exact += "é"; // two bytes, one character
  dictation("exact", exact, "NULL", 2);
  dictation("long", exact + "x", "NULL", 1);

  Json listed = find(Json::object())["dictations"];
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["text"], exact);
  EXPECT_FALSE(listed[0].contains("truncated"));
  EXPECT_EQ(listed[1]["text"], exact);
  EXPECT_EQ(listed[1]["truncated"], true);
  EXPECT_EQ(structured(get_dictation_entry(pool(), {}, {{"dictation_id", "long"}}))["text"],
            exact + "x");
}

TEST_F(DictationTools, QueryDatesAndLimit) {
  dictation("both", "deploy the", "'server today'", 1795046400 + 10);
  dictation("one", "deploy only", "NULL", 1795046400 + 20);
  dictation("percent", "100% done_now", "NULL", 1795046400 - 10);
  dictation("next-day", "deploy server", "NULL", 1795132800);

  EXPECT_EQ(found_ids({{"query", "deploy server"}}),
            (std::vector<std::string>{"next-day", "both"}));
  EXPECT_EQ(found_ids({{"query", "\"\""}}), std::vector<std::string>{});
  EXPECT_EQ(found_ids({{"query", "   "}}).size(), 4u);
  EXPECT_EQ(found_ids({{"query", "%"}}), std::vector<std::string>{"percent"});
  EXPECT_EQ(found_ids({{"query", "e_n"}}), std::vector<std::string>{"percent"});
  EXPECT_EQ(found_ids({{"query", "1_0"}}), std::vector<std::string>{});
  EXPECT_EQ(found_ids({{"since", "2026-11-19"}, {"before", "2026-11-20"}}),
            (std::vector<std::string>{"one", "both"}));
  EXPECT_EQ(found_ids({{"since", "  "}}).size(), 4u); // blank counts as absent
  EXPECT_EQ(found_ids({{"limit", 0}}), std::vector<std::string>{"next-day"});
  EXPECT_EQ(found_ids(Json::parse(R"([null, null, null, 2])")).size(), 2u);
}

TEST_F(DictationTools, LimitIsAtMostAHundred) {
  std::string sql;
  for (int i = 0; i < 101; ++i)
    sql += fmt::format("INSERT INTO dictation (id, text, createdAt, durationMs, wordCount) "
                       "VALUES ('d{}', 'x', {}, 1, 1);",
                       i, i);
  exec(sql);
  EXPECT_EQ(found_ids({{"limit", 1000}}).size(), 100u);
  EXPECT_EQ(found_ids(Json::object()).size(), 20u);
}

TEST_F(DictationTools, RefusalsAndDecodingFailures) {
  EXPECT_EQ(refusal(find_dictations_entry(pool(), {}, {{"since", "yesterday"}})),
            "Invalid `since`: expected an ISO 8601 date or time, e.g. 2026-11-19 or "
            "2026-11-19T09:30:00Z");
  EXPECT_EQ(refusal(find_dictations_entry(pool(), {}, {{"before", "yesterday"}})),
            "Invalid `before`: expected an ISO 8601 date or time, e.g. 2026-11-19 or "
            "2026-11-19T09:30:00Z");
  EXPECT_EQ(refusal(get_dictation_entry(pool(), {}, {{"dictation_id", "gone"}})),
            "Dictation not found: gone");

  struct Case {
    bool find;
    const char* args;
    const char* message;
  };
  for (const Case& c :
       {Case{false, "{}", "missing field `dictation_id`"}, Case{true, R"({"limit": -1})", ""},
        Case{true, R"({"limit": 1.5})", ""}, Case{true, R"({"limit": "10"})", ""},
        Case{true, R"({"query": 3})", ""}, Case{true, R"("deploy")", ""}}) {
    const Json args = Json::parse(c.args);
    auto outcome =
        c.find ? find_dictations_entry(pool(), {}, args) : get_dictation_entry(pool(), {}, args);
    auto* error = std::get_if<McpError>(&outcome.value);
    ASSERT_NE(error, nullptr) << c.args;
    EXPECT_EQ(error->code, kInvalidParams) << c.args;
    if (*c.message) {
      EXPECT_EQ(error->message, c.message);
    }
  }
}

} // namespace
} // namespace vorma::app::mcp_server

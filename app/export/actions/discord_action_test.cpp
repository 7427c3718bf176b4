/*
 * Checks the Discord action on two levels: the cutting of a document, as one string in and a list
 * of strings out, and the whole delivery over HTTP to a test server. The cutting cases put a
 * character, an escape or a link right at a limit and compare the exact messages. The delivery
 * cases share a fixture: a case that expects a post sets the server's answers first, runs the
 * action, then reads the result, the requests received and the waits the sleeper recorded.
 * Refusals must leave the server without a request and report 0 attempts.
 */
#include "app/export/actions/discord_action.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/export/actions/testing/chat_action_fixture.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/utf8.h"

namespace vorma::app::exports {
namespace {

using testing::repeat;
using testing::scalar_count;

// Repeats the text of the action's own constant, which is private to its source file, so the two
// must change together. It is 64 characters long, which leaves 2000 - 1 - 64 = 1935 for the tenth
// message's own text.
constexpr std::string_view kOverflow =
    "*The rest of these notes didn't fit in Discord's message limit.*";

using Messages = std::vector<std::string>;

TEST(DiscordMessages, SplitsAtTheCharacterLimit) {
  struct Case {
    std::string name;
    std::string document;
    Messages expected;
  };
  const std::string x1500 = repeat("x", 1500);
  // Lines are packed whole while they fit: 1500 letters and a line feed make 1501, and another
  // 1500 would give 3001, so the buffer is flushed first. Blank lines count towards the length but
  // are trimmed from a message's ends, and a message left empty by that is dropped. The two-byte
  // letters show that characters are counted, not bytes.
  const Case cases[] = {
      {"one line under the limit", repeat("x", 1999), {repeat("x", 1999)}},
      {"one line at the limit", repeat("x", 2000), {repeat("x", 2000)}},
      {"one line over the limit", repeat("x", 2001), {repeat("x", 2000), "x"}},
      {"letters of two bytes", repeat("é", 2001), {repeat("é", 2000), "é"}},
      {"two lines that do not fit together", x1500 + "\n" + x1500, {x1500, x1500}},
      {"blank lines at the cut",
       x1500 + "\n\n\n  \n" + repeat("y", 600) + "\n\n",
       {x1500, repeat("y", 600)}},
      {"short lines share a message", "# Notes\r\n\n- one\n- two\n", {"# Notes\r\n\n- one\n- two"}},
      {"nothing", "", {}},
      {"only white space", " \n\t\n\u3000\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Messages messages = split_discord_messages(c.document);
    EXPECT_EQ(messages, c.expected);
    for (const auto& message : messages) {
      EXPECT_LE(scalar_count(message), 2000u);
      // A cut through the bytes of one character would pass the length check but fail here.
      EXPECT_TRUE(is_valid_utf8(message));
    }
  }
}

TEST(DiscordMessages, TenMessagesAtMostWithTheOverflowLine) {
  // Fifteen full messages' worth of text in one line.
  Messages messages = split_discord_messages(repeat("é", 15 * 2000));
  ASSERT_EQ(messages.size(), 10u);
  for (std::size_t i = 0; i < 9; ++i)
    EXPECT_EQ(messages[i], repeat("é", 2000));
  // The cut tenth message, its line feed and the overflow line fill the limit exactly: 1935 + 1 +
  // 64 = 2000.
  EXPECT_EQ(messages[9], repeat("é", 1935) + "\n" + std::string(kOverflow));
  EXPECT_EQ(scalar_count(messages[9]), 2000u);
}

TEST(DiscordMessages, OverflowLineFollowsTheTenthMessageWithoutItsTrailingSpace) {
  // Twelve lines that each fill a message: the tenth is cut to make room and
  // loses the white space the cut leaves at its end.
  std::string line = repeat("x", 1900) + repeat(" ", 99);
  std::string document;
  for (int i = 0; i < 12; ++i)
    document += line + "z\n";
  // Each line is 2000 characters before its line feed, so the line feed is cut off as a piece of
  // its own. It trims to nothing and makes no message, which keeps the tenth message on the tenth
  // line. Cutting that one at 1935 leaves 1900 letters and 35 spaces, and the spaces go.
  Messages messages = split_discord_messages(document);
  ASSERT_EQ(messages.size(), 10u);
  EXPECT_EQ(messages[8], line + "z");
  EXPECT_EQ(messages[9], repeat("x", 1900) + "\n" + std::string(kOverflow));
}

// A cut inside a line falls where both messages still read as the document
// does: an escape keeps its backslash, an autolink stays whole, and a message
// that starts inside a line does not start a list or a setext underline.
TEST(DiscordMessages, CutsInsideALineKeepEscapesAndAutolinksWhole) {
  struct Case {
    std::string name;
    std::string document;
    Messages expected;
  };
  // 39 characters, all ASCII, so size() is also its length in characters. After 1990 letters and a
  // space it would end at 2030, so the cut moves back to 1991, before its "<".
  const std::string link = "<https://example.com/q3_plan?a=1&b_c#x>";
  // An odd run of backslashes before the cut means that the last one escapes the next character,
  // so the cut moves back by one; an even run is complete and stays. With 1997 letters and three
  // backslashes the cut moves from 2000 to 1999. A backslash added at the start of a continued
  // line uses up one character: "\+" leaves room for 1998 of the 2000 "y", and two go to a third
  // message.
  const Case cases[] = {
      {"an escape across the limit", repeat("x", 1999) + "\\#y", {repeat("x", 1999), "\\#y"}},
      {"an escaped backslash before the limit",
       repeat("x", 1998) + "\\\\\\#y",
       {repeat("x", 1998) + "\\\\", "\\#y"}},
      {"an escape after an escaped backslash across the limit",
       repeat("x", 1997) + "\\\\\\#y",
       {repeat("x", 1997) + "\\\\", "\\#y"}},
      {"an autolink across the limit",
       repeat("x", 1990) + " " + link + " tail",
       {repeat("x", 1990), link + " tail"}},
      {"an autolink that ends at the limit",
       repeat("x", 2000 - link.size()) + link + "z",
       {repeat("x", 2000 - link.size()) + link, "z"}},
      {"a bullet mark after the cut", repeat("x", 2000) + "- y", {repeat("x", 2000), "\\- y"}},
      {"a list number after the cut", repeat("x", 2000) + " 12. y", {repeat("x", 2000), "12\\. y"}},
      {"an underline after the cut", repeat("x", 2000) + "===", {repeat("x", 2000), "\\==="}},
      {"the added backslash counts",
       repeat("x", 2000) + "+" + repeat("y", 2000),
       {repeat("x", 2000), "\\+" + repeat("y", 1998), "yy"}},
      {"a plain text after the cut", repeat("x", 2000) + "-y\nz", {repeat("x", 2000), "\\-y\nz"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Messages messages = split_discord_messages(c.document);
    EXPECT_EQ(messages, c.expected);
    for (const auto& message : messages)
      EXPECT_LE(scalar_count(message), 2000u);
  }
}

TEST(DiscordMessages, AnAutolinkLongerThanAMessageIsCutAtTheLimit) {
  const std::string link = "<https://x.test/" + repeat("a", 2100) + ">";
  Messages messages = split_discord_messages("see " + link);
  // The first cut falls before the link, leaving "see ". The rest then starts with the
  // 2117-character link, where moving the cut back would keep nothing and the splitting would
  // never advance, so it is cut at 2000 and 117 characters remain.
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0], "see");
  EXPECT_EQ(messages[1], link.substr(0, 2000));
  EXPECT_EQ(messages[2], link.substr(2000));
}

TEST(DiscordMessages, TheTenthMessageIsCutBeforeAnEscape) {
  std::string document;
  // The tenth line has its backslash as character 1935, the last one kept beside the overflow
  // line, so the cut must step back to 1934. The eleventh line is there to make the document
  // overflow.
  for (int i = 0; i < 11; ++i)
    document += (i == 9 ? repeat("x", 1934) + "\\#" + repeat("y", 63) : repeat("x", 1999)) + "\n";
  Messages messages = split_discord_messages(document);
  ASSERT_EQ(messages.size(), 10u);
  EXPECT_EQ(messages[9], repeat("x", 1934) + "\n" + std::string(kOverflow));
}

class DiscordAction : public testing::ChatActionTest {
protected:
  // The action accepts this path on the test server's address, so the delivery cases get past its
  // address check.
  static constexpr const char* kHookPath = "/api/webhooks/1234/secret";

  ActionResult run(std::optional<std::string> url, std::string body,
                   std::string meeting_id = kMeetingId) {
    // An empty `url` gives a destination without an address; `body` is the template text, which is
    // composed for the meeting before it is cut.
    return run_discord_action(
        app_, pool_, meeting_id,
        action_to(settings::DiscordDestination{std::move(url)}, std::move(body)));
  }
  std::string hook_url() const { return server_.url(kHookPath); }

  // One line per message: each line of 1999 letters fills a message with its line feed.
  static std::string document_of(std::size_t messages) {
    std::string document;
    // Each line has its own letter, so a message's content tells its place in the order: the tenth
    // is "j". The letters last for 26 messages.
    for (std::size_t i = 0; i < messages; ++i)
      document += repeat(std::string(1, static_cast<char>('a' + i)), 1999) + "\n";
    return document;
  }

  std::size_t pauses() const {
    std::size_t count = 0;
    // Counts just the waits of 400 ms, the pause between messages, so a recorded wait of another
    // length does not change the result.
    for (auto wait : sleeper_.waits())
      count += wait == std::chrono::milliseconds(400);
    return count;
  }
};

TEST_F(DiscordAction, PostsTheDocumentWithoutMentionsOrEmbeds) {
  vorma::testing::LogCapture logs;
  server_.respond(204, "");
  auto sent =
      run(hook_url(), "# Weekly notes\n\nHello @everyone and <@1234>, see https://x.test\n");
  ASSERT_TRUE(sent) << sent.error().message;

  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, kHookPath);
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  EXPECT_FALSE(requests[0].has_header("authorization"));
  // Compared as text, so the order of the keys matters too. The mention stays in the content as
  // written; the empty "parse" list is what keeps Discord from notifying anyone. The document's
  // last line feed has been trimmed.
  EXPECT_EQ(requests[0].body,
            R"({"allowed_mentions":{"parse":[]},)"
            R"("content":"# Weekly notes\n\nHello @everyone and <@1234>, see https://x.test",)"
            R"("flags":4})");
  // The pause comes before each message but the first, so a single message waits for nothing.
  EXPECT_TRUE(sleeper_.waits().empty());
  bool logged = false;
  for (const auto& line : logs.lines())
    logged = logged || (line.level == log::Level::Info &&
                        line.target == "vorma_app::export::actions::discord" &&
                        line.message == std::string("[action] Sent meeting ") + kMeetingId +
                                            " to Discord in 1 message(s)");
  EXPECT_TRUE(logged);
}

// Discord reads Markdown and its backslash escapes itself: the escaped
// document goes as it is, and the channel shows the title as its text.
TEST_F(DiscordAction, PlainTextOfTheMeetingArrivesEscaped) {
  exec("UPDATE meeting SET title = '*Q3* _roadmap_ & <b> [x](javascript:alert(1))'");
  server_.respond(204, "");
  auto sent = run(hook_url(), "# {title:raw}\n");
  ASSERT_TRUE(sent) << sent.error().message;
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  // Each backslash of the document is doubled by the JSON encoding. The leading "#" comes from the
  // template and stays markup, while the title's characters are escaped. The raw string needs its
  // "x" delimiter because the content itself contains a parenthesis followed by a quote.
  EXPECT_EQ(requests[0].body,
            R"({"allowed_mentions":{"parse":[]},)"
            R"x("content":"# \\*Q3\\* \\_roadmap\\_ \\& \\<b\\> \\[x\\](javascript:alert(1))",)x"
            R"("flags":4})");
}

TEST_F(DiscordAction, LongDocumentArrivesAsTenPausedMessages) {
  server_.respond(204, "");
  auto sent = run(hook_url(), document_of(15));
  ASSERT_TRUE(sent) << sent.error().message;

  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 10u);
  for (std::size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(i);
    Json body = Json::parse(requests[i].body);
    std::string content = body.at("content").get<std::string>();
    EXPECT_LE(scalar_count(content), 2000u);
    EXPECT_EQ(body.at("allowed_mentions"), Json::parse(R"({"parse":[]})"));
    EXPECT_EQ(body.at("flags"), 4);
    if (i < 9) {
      EXPECT_EQ(content, repeat(std::string(1, static_cast<char>('a' + i)), 1999));
    }
  }
  std::string last = Json::parse(requests[9].body).at("content").get<std::string>();
  EXPECT_EQ(last, repeat("j", 1935) + "\n" + std::string(kOverflow));
  // Ten messages have nine gaps; comparing the whole list also rules out a wait before the first
  // or after the last.
  EXPECT_EQ(sleeper_.waits(),
            std::vector<std::chrono::milliseconds>(9, std::chrono::milliseconds(400)));
}

TEST_F(DiscordAction, AFailedMessageStopsTheRestWithItsPositionAndTheSummedAttempts) {
  // The first two messages go through at once; the third fails all three attempts.
  http::testing::CannedResponse ok{.status = 204};
  http::testing::CannedResponse down{.status = 500, .body = "down"};
  // The last answer is never used: a fourth attempt or a fourth message would take it and raise
  // the request count to six.
  server_.script(kHookPath, {ok, ok, down, down, down, ok});
  auto sent = run(hook_url(), document_of(5));
  ASSERT_FALSE(sent);
  EXPECT_THAT(sent.error().message, ::testing::StartsWith("message 3 of 5: "));
  EXPECT_THAT(sent.error().message, ::testing::HasSubstr("500"));
  // One attempt each for the first two messages and three for the failed one: 1 + 1 + 3.
  EXPECT_EQ(sent.error().attempts, 5u);
  EXPECT_EQ(server_.requests().size(), 5u);
  // One pause before the second message and one before the third; none follows the failure.
  EXPECT_EQ(pauses(), 2u);
}

TEST_F(DiscordAction, RefusesAddressesThatAreNoDiscordWebHook) {
  // In order: no address, a foreign host, the test server's port under a host name that is not
  // accepted, and the test server itself with a path that is no Discord web hook's.
  const std::optional<std::string> urls[] = {
      std::nullopt,
      "https://example.com/api/webhooks/1/x",
      "http://localhost:" + std::to_string(server_.port()) + "/api/webhooks/1/x",
      server_.url("/services/T/B/x"),
  };
  for (const auto& url : urls) {
    SCOPED_TRACE(url.value_or("none"));
    auto sent = run(url, "notes");
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), (ActionFailure{"no Discord webhook URL configured", 0}));
  }
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(DiscordAction, RefusesAJsonPayload) {
  ResolvedAction action = action_to(settings::DiscordDestination{hook_url()}, "notes");
  // The address stays valid because it is checked before the payload; with a bad one the case
  // would get the address error instead.
  action.payload = settings::JsonPayload{};
  auto sent = run_discord_action(app_, pool_, kMeetingId, action);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(), (ActionFailure{"Discord can only carry a markdown document", 0}));
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(DiscordAction, NothingToSendIsAFailureBeforeDelivery) {
  const std::string missing = "0b9e8d7c-6a5f-4e3d-8c2b-1a0f9e8d7c6b";
  auto no_meeting = run(hook_url(), "notes", missing);
  ASSERT_FALSE(no_meeting);
  // A composition error keeps its own text, without the "message 1 of 1" prefix that delivery
  // failures carry.
  EXPECT_EQ(no_meeting.error(), (ActionFailure{"Meeting not found: " + missing, 0}));

  auto blank = run(hook_url(), "\n   \n\t\n");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), (ActionFailure{"the template rendered nothing to send", 0}));
  EXPECT_TRUE(server_.requests().empty());
}

} // namespace
} // namespace vorma::app::exports

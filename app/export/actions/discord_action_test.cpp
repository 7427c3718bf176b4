#include "app/export/actions/discord_action.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-core/utf8.h"

namespace vorma::app::exports {
namespace {

constexpr std::string_view kOverflow =
    "*The rest of these notes didn't fit in Discord's message limit.*";

std::size_t scalar_count(std::string_view text) {
  std::size_t count = 0;
  for (unsigned char byte : text)
    count += (byte & 0xC0) != 0x80;
  return count;
}

std::string repeat(std::string_view unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i)
    out.append(unit);
  return out;
}

using Messages = std::vector<std::string>;

TEST(DiscordMessages, SplitsAtTheCharacterLimit) {
  struct Case {
    std::string name;
    std::string document;
    Messages expected;
  };
  const std::string x1500 = repeat("x", 1500);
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
  Messages messages = split_discord_messages(document);
  ASSERT_EQ(messages.size(), 10u);
  EXPECT_EQ(messages[8], line + "z");
  EXPECT_EQ(messages[9], repeat("x", 1900) + "\n" + std::string(kOverflow));
}

} // namespace
} // namespace vorma::app::exports

#include "app/speaker/store/channels.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/speaker/testing/store_fixture.h"

namespace vorma::app::speaker::store {
namespace {

TEST(ChannelNames, ChannelsSourceWordsAndLockColumns) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> word;    // as a channel
    std::optional<std::string_view> channel; // as a source word
    std::optional<std::string_view> column;
  };
  const Case cases[] = {
      {"mic", "microphone", std::nullopt, "micLocked"},
      {"system", "system", "system", "systemLocked"},
      {"microphone", std::nullopt, "mic", std::nullopt},
      {"", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(channel_word(c.text), c.word);
    EXPECT_EQ(channel_of_source(c.text), c.channel);
    auto column = lock_column_for_channel(c.text);
    if (c.column) {
      ASSERT_TRUE(column) << column.error().message;
      EXPECT_EQ(*column, *c.column);
    } else {
      ASSERT_FALSE(column);
      EXPECT_EQ(column.error().message,
                fmt::format("Invalid channel '{}': expected 'mic' or 'system'", c.text));
    }
  }
}

class ChannelReads : public testing::store::StoreLibraryTest {};

TEST_F(ChannelReads, LockFlagsOfAMeeting) {
  meeting("m");
  exec("UPDATE meeting SET systemLocked = 1 WHERE id = 'm'");
  struct Case {
    const char* meeting;
    const char* channel;
    std::optional<bool> locked;
    const char* error;
  };
  const Case cases[] = {
      {"m", "mic", false, ""},
      {"m", "system", true, ""},
      {"ghost", "mic", std::nullopt,
       "Failed to read channel lock (ghost, mic): Query returned no rows"},
      {"m", "microphone", std::nullopt, "Invalid channel 'microphone': expected 'mic' or 'system'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.meeting, c.channel));
    auto locked = is_channel_locked(pool(), c.meeting, c.channel);
    if (c.locked) {
      ASSERT_TRUE(locked) << locked.error().message;
      EXPECT_EQ(*locked, *c.locked);
    } else {
      ASSERT_FALSE(locked);
      EXPECT_EQ(locked.error().message, c.error);
    }
  }
}

TEST_F(ChannelReads, TheRosterPutsEachParticipantOnOneChannel) {
  meeting("m");
  speaker("far");
  speaker("pinned");
  participant("m", std::string(kUser));
  participant("m", "far");
  participant("m", "pinned", "mic");
  line("l1", "m", "far", "system", 0, 20);
  auto mic = load_channel_roster(pool(), "m", "mic");
  auto system = load_channel_roster(pool(), "m", "system");
  ASSERT_TRUE(mic && system);
  EXPECT_EQ(*mic, (std::vector<std::string>{"me", "pinned"}));
  EXPECT_EQ(*system, (std::vector<std::string>{"far"}));
}

} // namespace
} // namespace vorma::app::speaker::store

/*
 * Checks that lines stay in order per meeting, that the size limit drops the oldest line, and that
 * the newest ended meeting replaces the one before.
 */
#include "app/agent_window/host/held_lines.h"

#include <gtest/gtest.h>

namespace vorma::app::agent_window {
namespace {

HeldLine held(std::string meeting, std::string text) {
  return {std::move(meeting), TranscriptLine{std::nullopt, "microphone", std::move(text), 1.0}};
}

TEST(HeldLines, KeepsEachMeetingsLinesInOrder) {
  HeldLines lines;
  lines.add(held("m-1", "one"));
  lines.add(held("m-2", "other"));
  lines.add(held("m-1", "two"));

  const auto of_first = lines.of_meeting("m-1");
  ASSERT_EQ(of_first.size(), 2u);
  EXPECT_EQ(of_first[0].text, "one");
  EXPECT_EQ(of_first[1].text, "two");
  EXPECT_TRUE(lines.has_meeting("m-2"));
  EXPECT_FALSE(lines.has_meeting("m-3"));
  EXPECT_TRUE(lines.of_meeting("m-3").empty());

  // Positions count across meetings: of the three lines held, start 1 leaves "other" and "two", so
  // the first is from m-2. Start 9 lies past the end.
  EXPECT_EQ(lines.lines(1).size(), 2u);
  EXPECT_EQ(lines.lines(1).front().meeting_id, "m-2");
  EXPECT_TRUE(lines.lines(9).empty());
}

TEST(HeldLines, DropsTheOldestPastItsLimit) {
  HeldLines lines;
  lines.add(held("old", "first"));
  // One old line plus 20000 new ones makes 20001 adds, so exactly one line, the old one, is
  // dropped.
  for (std::size_t i = 0; i < HeldLines::kKept; ++i)
    lines.add(held("new", "line"));
  EXPECT_FALSE(lines.has_meeting("old"));
  EXPECT_EQ(lines.lines().size(), HeldLines::kKept);
}

TEST(HeldLines, RemembersTheMeetingThatEndedLast) {
  HeldLines lines;
  EXPECT_EQ(lines.last_ended_meeting(), std::nullopt);
  lines.note_last_ended_meeting("m-1");
  lines.note_last_ended_meeting("m-2");
  EXPECT_EQ(lines.last_ended_meeting(), "m-2");
}

} // namespace
} // namespace vorma::app::agent_window

/*
 * Checks the rolling buffer of heard meeting lines through its public calls. Lines go in by
 * note_heard_line, which takes a meeting key and a verdict callback, and come back by read or
 * live_lines_since, where the numbers show what was kept and whether a reader missed something.
 * The cases lean on numbers that keep rising when held lines are thrown away, since a reader's
 * position is such a number. The last test covers the helpers that pick the microphone's words out
 * of a list of lines.
 */
#include "app/agent_window/ears/live_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorma::app::agent_window {
namespace {

// Fills in only the source and the text; the number and the key are set by note_heard_line, as the
// first test checks on the line it gives back.
LiveLine said(std::string source, std::string text) {
  return LiveLine{.source = std::move(source), .text = std::move(text)};
}

// The verdict for tests that are not about verdicts. Skip and Reset are passed in place where they
// matter.
const LiveLineBuffer::Check keep = [](const LiveLine&) { return LineVerdict::Keep; };

// Reduces lines to their numbers, so that one comparison checks both which lines are there and
// their order.
std::vector<std::uint64_t> numbers(const std::vector<LiveLine>& lines) {
  std::vector<std::uint64_t> out;
  for (const LiveLine& line : lines)
    out.push_back(line.sequence);
  return out;
}

TEST(LiveLineBuffer, NumbersLinesAndKeepsOnlyTheNewest600) {
  LiveLineBuffer buffer;
  for (int i = 0; i < 605; ++i) {
    auto kept = buffer.note_heard_line(said("microphone", "line " + std::to_string(i)), "m1", keep);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->sequence, static_cast<std::uint64_t>(i + 1));
    EXPECT_EQ(kept->key, "m1");
  }
  const LiveRead all = live_lines_since(buffer, LiveReadMode::All);
  ASSERT_EQ(all.lines.size(), kLiveLinesKept);
  // 605 lines less the 600 kept leaves 1 to 5 gone, so the oldest one held is 6.
  EXPECT_EQ(all.lines.front().sequence, 6u);
  EXPECT_EQ(all.last_sequence, 605u);
  // The oldest went over the cap: reading from before them shows the gap.
  EXPECT_TRUE(live_lines_since(buffer, LiveReadMode::Since, 3).gap);
  // A reader at 5 has seen the last line that went over the cap and continues at 6, so nothing is
  // missing. A reader at 3 has lost 4 and 5.
  EXPECT_FALSE(live_lines_since(buffer, LiveReadMode::Since, 5).gap);
}

TEST(LiveLineBuffer, BlankSkippedResetAndAnotherMeetingsLines) {
  LiveLineBuffer buffer;
  EXPECT_FALSE(buffer.note_heard_line(said("microphone", " \t "), "m1", keep));
  ASSERT_TRUE(buffer.note_heard_line(said("microphone", "one"), "m1", keep));
  ASSERT_TRUE(buffer.note_heard_line(said("system", "two"), "m1", keep));
  EXPECT_FALSE(buffer.note_heard_line(said("system", "skip me"), "m1",
                                      [](const LiveLine&) { return LineVerdict::Skip; }));
  // Neither the blank line nor the skipped one used up a number: the next line kept below gets 3.
  EXPECT_EQ(numbers(buffer.read(std::nullopt).lines), (std::vector<std::uint64_t>{1, 2}));

  // A line of another meeting starts the buffer afresh; numbers keep rising.
  auto next = buffer.note_heard_line(said("microphone", "three"), "m2", keep);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->sequence, 3u);
  EXPECT_EQ(numbers(buffer.read(std::nullopt).lines), (std::vector<std::uint64_t>{3}));
  EXPECT_TRUE(live_lines_since(buffer, LiveReadMode::Since, 1).gap);

  // Taken before the reset, because a higher generation is how a caller can tell that the buffer
  // was emptied.
  const std::uint64_t generation = buffer.generation();
  EXPECT_FALSE(buffer.note_heard_line(said("microphone", "four"), "m2",
                                      [](const LiveLine&) { return LineVerdict::Reset; }));
  EXPECT_TRUE(buffer.read(std::nullopt).lines.empty());
  EXPECT_GT(buffer.generation(), generation);
}

TEST(LiveLineBuffer, NotCollectingSkipsEveryLine) {
  LiveLineBuffer buffer;
  ASSERT_TRUE(buffer.note_heard_line(said("microphone", "kept"), "m1", keep));
  buffer.set_collecting(false);
  // Switching off also leaves nothing to read of what was kept before, besides refusing new lines.
  EXPECT_TRUE(buffer.read(std::nullopt).lines.empty());
  EXPECT_FALSE(buffer.note_heard_line(said("microphone", "not kept"), "m1", keep));
  buffer.set_collecting(true);
  EXPECT_TRUE(buffer.note_heard_line(said("microphone", "kept again"), "m1", keep));
}

TEST(LiveLineBuffer, GapsOfAReadSincePosition) {
  LiveLineBuffer buffer;
  for (int i = 0; i < 4; ++i)
    ASSERT_TRUE(buffer.note_heard_line(said("microphone", "a"), "m1", keep));
  // Unlike lines lost over the cap, a deliberate drop counts as a gap even for a reader exactly at
  // the mark, who had seen all four lines.
  buffer.drop_live_lines(); // drop mark 4
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(buffer.note_heard_line(said("microphone", "b"), "m1", keep)); // 5, 6, 7
  struct Case {
    std::uint64_t since;
    bool gap;
    std::vector<std::uint64_t> lines;
  };
  const std::vector<Case> cases = {
      {2, true, {5, 6, 7}}, // below the drop mark
      {4, true, {5, 6, 7}}, // at the drop mark
      {5, false, {6, 7}},
      {7, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.since);
    const LiveRead read = live_lines_since(buffer, LiveReadMode::Since, c.since);
    EXPECT_EQ(read.gap, c.gap);
    EXPECT_EQ(numbers(read.lines), c.lines);
    // The last number is 7 whatever the starting position, even when no lines are returned, so a
    // reader can always move its position to it.
    EXPECT_EQ(read.last_sequence, 7u);
  }
}

TEST(LiveLineBuffer, TheConsumedMarkNeverGoesDown) {
  LiveLineBuffer buffer;
  buffer.raise_consumed(9);
  // A late, lower report must not make lines count as unconsumed again, so the mark stays at 9.
  buffer.raise_consumed(4);
  EXPECT_EQ(buffer.consumed(), 9u);
}

TEST(LiveLineBuffer, ContextChangesCarryOrDropTheText) {
  LiveLineBuffer buffer;
  ASSERT_TRUE(buffer.note_heard_line(said("microphone", "x"), "m1", keep));
  // A carried change keeps the text but not the lines heard under the earlier context.
  buffer.context_event("notes", ContextChange::Carried, false);
  EXPECT_EQ(buffer.carried_text(), "notes");
  EXPECT_TRUE(buffer.read(std::nullopt).lines.empty());

  buffer.context_event("other", ContextChange::Started, false); // not the remembered text
  EXPECT_FALSE(buffer.carried_text());
  buffer.remember_context_text("plan");
  // Starting keeps a text only if it was remembered beforehand: "other" was not and cleared the
  // carried text, "plan" was and is carried.
  buffer.context_event("plan", ContextChange::Started, false);
  EXPECT_EQ(buffer.carried_text(), "plan");
  buffer.context_event("", ContextChange::Dropped, false);
  EXPECT_FALSE(buffer.carried_text());

  ASSERT_TRUE(buffer.note_heard_line(said("microphone", "y"), "m1", keep));
  buffer.set_context_text("doc A");
  EXPECT_EQ(buffer.read(std::nullopt).lines.size(), 1u); // the first text changes nothing
  // Replacing a text with a different one counts as a change of context, so line "y" goes.
  buffer.set_context_text("doc B");
  EXPECT_TRUE(buffer.read(std::nullopt).lines.empty());
}

// The source is compared with case, so "Microphone" does not count, and the empty line adds no
// stray space to the joined text.
TEST(MicrophoneTexts, OnlyTheMicrophonesNonEmptyLinesJoined) {
  const std::vector<LiveLine> lines = {said("microphone", "What did"), said("system", "Hello"),
                                       said("microphone", ""), said("Microphone", "no"),
                                       said("microphone", "Ana promise?")};
  EXPECT_EQ(microphone_texts(lines), (std::vector<std::string>{"What did", "Ana promise?"}));
  EXPECT_EQ(join_microphone_texts(lines), "What did Ana promise?");
  EXPECT_EQ(join_microphone_texts({said("system", "x")}), "");
}

} // namespace
} // namespace vorma::app::agent_window

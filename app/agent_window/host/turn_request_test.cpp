/*
 * Checks the limit of the declined list and the copying of a request into its admission. Both
 * tests work on plain values, with no host or threads.
 */
#include "app/agent_window/host/turn_request.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace vorma::app::agent_window {
namespace {

TEST(DeclinedLines, TheSeventeenthPushesTheOldestOut) {
  DeclinedLines lines;
  // Adding turn-17 makes 17 lines, one over the limit of 16, so just turn-1 is dropped and turn-2
  // becomes the oldest.
  for (int n = 1; n <= 17; ++n)
    lines.add({fmt::format("turn-{}", n), fmt::format("line {}", n), {.label = "Ana"}});
  EXPECT_EQ(lines.size(), DeclinedLines::kKept);
  EXPECT_FALSE(lines.find("turn-1"));
  ASSERT_TRUE(lines.find("turn-2"));
  EXPECT_EQ(lines.find("turn-17")->question, "line 17");
}

TEST(TurnRequest, TheRecordTakesTheIdentifiedSpeakerAndTheFollowUpFlag) {
  TurnRequest request{.id = "turn-3", .question = "And then?", .kind = TurnKind::Addressed};
  // The label and the speaker both say Ana, so the last check can clear the speaker alone and show
  // that the label never stands in for it.
  request.asker = RequestAsker{.label = "Ana",
                               .channel = AskerChannel::Call,
                               .speaker = TurnAsker{"sp-1", "Ana", -5},
                               .follow_up = true};
  request.cued = true;
  const TurnAdmission admission = admission_of(request);
  EXPECT_EQ(admission.id, "turn-3");
  EXPECT_EQ(admission.asker, (TurnAsker{"sp-1", "Ana", -5}));
  EXPECT_TRUE(admission.follow_up);
  EXPECT_TRUE(admission.cued);

  // A label without an identified speaker sends no asker.
  request.asker->speaker.reset();
  EXPECT_FALSE(admission_of(request).asker);
}

} // namespace
} // namespace vorma::app::agent_window

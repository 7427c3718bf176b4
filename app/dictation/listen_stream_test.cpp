/*
 * Checks how corrections are merged into a stream's text, using streams built by hand, so no audio
 * or model is needed. Regions are fed results early, late, twice or not at all, and the committed
 * text is compared after each step. The remaining tests cover the choice of microphone, the
 * release of queued waiters and opening a microphone without an audio system.
 */
#include "app/dictation/listen_stream.h"

#include <gtest/gtest.h>

#include "app/dictation/testing/dictation_rig.h"
#include "app/settings/settings.h"

namespace vorma::app::dictation {
namespace {

using vorma::engine::dictation::StreamPart;

// A stream with regions 0, 1 and 2 cut and waiting, previews "one", "two", "three".
UtteranceStream waiting_stream() {
  UtteranceStream stream;
  // Each part pairs a preview with its region number, and the front is the oldest speech.
  stream.parts = {StreamPart{"one", 0}, StreamPart{"two", 1}, StreamPart{"three", 2}};
  return stream;
}

TEST(ListenMerge, CorrectionsOutOfOrderCommitInSpeechOrder) {
  UtteranceStream stream = waiting_stream();
  merge_region_result(stream, {"Three.", 2});
  merge_region_result(stream, {"Two.", 1});
  // Region 0 has no result yet, so the two that came early are held back and the shown text still
  // consists of previews.
  EXPECT_EQ(stream.settled_text, "");
  EXPECT_EQ(settled_stream_text(stream), "one two three");
  // The missing front region releases all three at once, and the blanks around its text are
  // trimmed.
  merge_region_result(stream, {" One. ", 0});
  EXPECT_EQ(stream.settled_text, "One. Two. Three.");
  EXPECT_FALSE(regions_pending(stream));
}

TEST(ListenMerge, BlankOrMissingCorrectionsKeepThePreview) {
  UtteranceStream stream = waiting_stream();
  merge_region_result(stream, {"   ", 0});
  // A result without text is still an answer: region 1 is committed with its preview, and region 2
  // alone keeps waiting.
  merge_region_result(stream, {std::nullopt, 1});
  EXPECT_EQ(stream.settled_text, "one two");
  EXPECT_TRUE(regions_pending(stream));
}

TEST(ListenMerge, ALaterResultForARegionReplacesTheEarlierOne) {
  UtteranceStream stream = waiting_stream();
  merge_region_result(stream, {"first", 1});
  // Region 1 can still be replaced because region 0 holds it back; once committed, a further
  // result for it would be dropped.
  merge_region_result(stream, {"second", 1});
  merge_region_result(stream, {"One", 0});
  EXPECT_EQ(stream.settled_text, "One second");
}

TEST(ListenMerge, ResultsOfRegionsNotWaitingAreDropped) {
  // An earlier session's results share the channel.
  UtteranceStream stream = waiting_stream();
  // Region 7 is not among the waiting parts, so storing its result would leave an entry that
  // nothing ever removes.
  merge_region_result(stream, {"stale", 7});
  EXPECT_TRUE(stream.early_results.empty());
  UtteranceStream empty;
  merge_region_result(empty, {"stale", 0});
  EXPECT_EQ(empty.settled_text, "");
  EXPECT_TRUE(empty.early_results.empty());
}

TEST(ListenMerge, FinishingAppendsEveryRegionWithItsCorrectionOrPreview) {
  UtteranceStream stream = waiting_stream();
  // Text committed before must stay in front. Regions 0 and 1 have no correction and contribute
  // their previews, region 2 its correction.
  stream.settled_text = "Earlier.";
  merge_region_result(stream, {"Three.", 2});
  EXPECT_EQ(finish_region_texts(stream), "Earlier. one two Three.");
  EXPECT_FALSE(regions_pending(stream));
}

TEST(ListenMicDevice, DictationMicThenMeetingMicThenDefault) {
  settings::Settings s = settings::default_settings();
  s.selected_dictation_mic_device_uid = "dict";
  s.selected_mic_device_uid = "meet";
  EXPECT_EQ(listen_mic_device(s), "dict");
  // Empty is treated like unset, so the second choice applies.
  s.selected_dictation_mic_device_uid = "";
  EXPECT_EQ(listen_mic_device(s), "meet");
  s.selected_dictation_mic_device_uid.reset();
  s.selected_mic_device_uid.reset();
  EXPECT_EQ(listen_mic_device(s), std::nullopt);
}

// Raises the counter when destroyed, which makes the release of a waiter visible to the test.
struct CountedWaiter final : ListenWaiter {
  explicit CountedWaiter(int& released) : released_(released) {}
  ~CountedWaiter() override { ++released_; }
  int& released_;
};

TEST(ListenQueue, PoppingReleasesTheFrontWaiterAndRecomputesListening) {
  testing::DictationRig rig;
  int released = 0;
  rig.manager->listen_queue.waiters.push_back(std::make_unique<CountedWaiter>(released));
  rig.manager->listen_queue.waiters.push_back(std::make_unique<CountedWaiter>(released));
  // Set by hand because the waiters were pushed straight into the queue; popping recomputes it
  // from what is left.
  rig.manager->listening = true;
  pop_listen_waiter(*rig.manager);
  EXPECT_EQ(released, 1);
  EXPECT_TRUE(rig.manager->listening);
  pop_listen_waiter(*rig.manager);
  EXPECT_EQ(released, 2);
  EXPECT_FALSE(rig.manager->listening);
  pop_listen_waiter(*rig.manager); // empty: nothing to release
  EXPECT_EQ(released, 2);
}

TEST(ListenMic, NoAudioSystemIsAnError) {
  testing::DictationRig rig;
  EXPECT_FALSE(open_listen_mic(rig.app, std::nullopt));
}

} // namespace
} // namespace vorma::app::dictation

/*
 * Tests the gate in front of the question microphone with an inner one that records its calls, and
 * the microphone of builds that cannot listen. The switch is a plain flag which the gate reads at
 * each call, so a test can flip it before an open or in the middle of one. The recorded calls then
 * show what got through and in which order.
 */
#include "app/agent_window/ears/question_mic.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/agent_window/assistant_host.h"
#include "app/agent_window/ears/testing/listening_world.h"
#include "app/dictation/dictation_manager.h"

namespace vorma::app::agent_window {
namespace {

// A question microphone that opens as told and writes down what it is asked.
class NotingMic final : public QuestionMic {
public:
  // Runs inside an open, after the call is noted and before it succeeds; a test uses it to turn
  // the switch off at that moment.
  std::function<void()> while_opening;
  std::vector<std::string> calls;

  bool can_listen() override { return true; }
  Status open_question_mic(AppHandle&) override {
    calls.push_back("open");
    if (while_opening) while_opening();
    return {};
  }
  Result<LiveText> open_with(AppHandle&, std::uint64_t, std::int32_t,
                             std::optional<std::string>) override {
    calls.push_back("open_with");
    if (while_opening) while_opening();
    // The sending end is gone as soon as this returns. That is enough here, since the tests look
    // only at whether the open succeeded.
    return channel::make_unbounded<dictation::ListenProgress>().receiver;
  }
  Result<QuestionHeard> close_question_mic(AppHandle&) override {
    calls.push_back("close");
    // Differs from the gate's own refusal, so a test can tell that a close reached the inner
    // microphone.
    return fail("Nothing was said.");
  }
  void collect_ended_session(AppHandle&) override { calls.push_back("collect"); }
  void stop(AppHandle&) override { calls.push_back("stop"); }
  void stop_streaming(AppHandle&) override { calls.push_back("stop_streaming"); }
  void finish_streaming(AppHandle&) override { calls.push_back("finish_streaming"); }
  // Both queries answer true, unlike a microphone at rest, so that a gate answering by itself
  // would show up.
  bool is_listening() override { return true; }
  bool awaiting_listener() override { return true; }
};

class QuestionMicGateTest : public ::testing::Test {
protected:
  testing::ListeningWorld world;
  std::shared_ptr<NotingMic> inner = std::make_shared<NotingMic>();
  bool on = true;
  // Holds the flag by way of the fixture instead of a copy, so later changes to it are seen.
  QuestionMicGate gate{inner, [this] { return on; }};
};

TEST_F(QuestionMicGateTest, WhileOffNothingOpensAndEverythingElsePassesThrough) {
  on = false;
  EXPECT_FALSE(gate.can_listen());
  EXPECT_EQ(gate.open_question_mic(world.app).error().message, kAssistantOff);
  EXPECT_EQ(gate.open_with(world.app, 60, 0, std::nullopt).error().message, kAssistantOff);
  EXPECT_EQ(gate.close_question_mic(world.app).error().message, "Nothing was said.");
  gate.collect_ended_session(world.app);
  gate.stop(world.app);
  gate.stop_streaming(world.app);
  gate.finish_streaming(world.app);
  EXPECT_TRUE(gate.is_listening());
  EXPECT_TRUE(gate.awaiting_listener());
  // Neither "open" nor "open_with" is listed: the gate refused both without touching the inner
  // microphone.
  EXPECT_EQ(inner->calls, (std::vector<std::string>{"close", "collect", "stop", "stop_streaming",
                                                    "finish_streaming"}));
}

TEST_F(QuestionMicGateTest, SwitchedOffDuringTheOpenTheMicrophoneIsStoppedAndRefused) {
  inner->while_opening = [this] { on = false; };
  EXPECT_EQ(gate.open_question_mic(world.app).error().message, kAssistantOff);
  // The hook turned the flag off during the first open. Unless it is on again, the second would be
  // refused up front and never reach the inner microphone.
  on = true;
  EXPECT_EQ(gate.open_with(world.app, 60, 0, "m1").error().message, kAssistantOff);
  // Each open that succeeded too late is followed by its own stop, so no session is left running
  // behind a refusal.
  EXPECT_EQ(inner->calls, (std::vector<std::string>{"open", "stop", "open_with", "stop"}));

  inner->while_opening = {};
  on = true;
  EXPECT_TRUE(gate.open_question_mic(world.app));
  EXPECT_TRUE(gate.can_listen());
}

TEST(NoQuestionMic, CannotListenOutsideAMeeting) {
  testing::ListeningWorld world;
  NoQuestionMic mic;
  EXPECT_FALSE(mic.can_listen());
  for (const std::string& refusal : {mic.open_question_mic(world.app).error().message,
                                     mic.open_with(world.app, 60, 0, std::nullopt).error().message,
                                     mic.close_question_mic(world.app).error().message})
    EXPECT_EQ(refusal, "This build cannot listen outside a meeting.");
  // Ending a session that cannot exist is allowed and does nothing, so callers need not check
  // first.
  mic.stop(world.app);
  EXPECT_FALSE(mic.is_listening());
  EXPECT_FALSE(mic.awaiting_listener());
}

} // namespace
} // namespace vorma::app::agent_window

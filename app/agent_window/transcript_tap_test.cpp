/*
 * Checks the tap against a recording assistant and a shell that keeps emitted events: how an asker
 * is derived from a question, what reaches the host, and where a refusal ends up. The fixture
 * turns emitted errors into plain strings, so that target and payload are compared together.
 */
#include "app/agent_window/transcript_tap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/agent_window/testing/recording_assistant.h"
#include "app/frame/testing/runtime_drain.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::agent_window {
namespace {

class TranscriptTapTaskTest : public testing::AssistantCommandTest {
protected:
  settings::AgentProfile profile() const {
    settings::AgentProfile ada;
    ada.workspace_id = "ws-1";
    ada.name = "Ada";
    return ada;
  }
  // An event without a target reads "all", and dump() keeps the JSON quotes around a text payload,
  // so an entry looks like: agent "message".
  std::vector<std::string> errors() const {
    std::vector<std::string> out;
    for (const auto& e : shell.emitted())
      if (e.event == "agent:error")
        out.push_back(e.target.value_or("all") + " " + e.payload.dump());
    return out;
  }
};

TEST_F(TranscriptTapTaskTest, TheAskerIsTheLinesSpeakerOnItsChannel) {
  const TurnAsker ana{"spk-1", "Ana", 3};
  struct Case {
    const char* name;
    TapQuestion question;
    RequestAsker asker;
  };
  // The last case has both a label and a speaker: the label "Ana B." wins over the name "Ana",
  // while the speaker is still passed on whole.
  const Case cases[] = {
      {"the user's microphone",
       {"q", {}, false},
       {.label = "Microphone", .channel = AskerChannel::Microphone}},
      {"another voice", {"q", {}, true}, {.label = "system", .channel = AskerChannel::Call}},
      {"an identified speaker",
       {"q", ana, true},
       {.label = "Ana", .channel = AskerChannel::Call, .speaker = ana}},
      {"the transcript's label first",
       {"q", ana, false, "Ana B."},
       {.label = "Ana B.", .channel = AskerChannel::Microphone, .speaker = ana}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tap_asker(c.question), c.asker);
  }
}

TEST_F(TranscriptTapTaskTest, AQuestionIsAskedAndARefusalShownOnTheBubble) {
  start_transcript_tap(app, profile(), TapQuestion{"Ada, what's next?", {}, true});
  // The ask runs as a spawned task, so its effects can be read only once the runtime is drained.
  app::testing::drain(runtime);
  EXPECT_EQ(assistant->calls(), std::vector<std::string>{"ask_assistant(ws-1, Ada, what's next?)"});
  ASSERT_TRUE(assistant->last_ask && assistant->last_ask->addressed);
  EXPECT_EQ(assistant->last_ask->addressed->channel, AskerChannel::Call);
  EXPECT_FALSE(assistant->last_ask->held);
  EXPECT_TRUE(errors().empty());

  // This refusal stays set for the last call of the test too. Both later calls use
  // run_transcript_tap directly, which blocks, so no drain is needed.
  assistant->ask_answer = fail("Too many questions are already waiting. Let it catch up first.");
  run_transcript_tap(app, profile(), TapQuestion{"Ada, and then?", {}, false});
  EXPECT_EQ(errors(),
            std::vector<std::string>{
                R"(agent "Too many questions are already waiting. Let it catch up first.")"});

  // A refusal that cannot be shown is logged.
  ::vorma::testing::LogCapture logs;
  shell.fail_text_emits("the bubble is gone");
  run_transcript_tap(app, profile(), TapQuestion{"Ada, and then?", {}, false});
  EXPECT_TRUE(std::ranges::any_of(logs.lines(), [](const auto& line) {
    return line.level == log::Level::Error && line.target == "agent_window::tap" &&
           line.message == "Failed to emit agent error: the bubble is gone";
  }));
}

TEST_F(TranscriptTapTaskTest, AnAddressWithoutAQuestionAsksNothing) {
  run_transcript_tap(app, profile(), std::nullopt);
  EXPECT_TRUE(assistant->calls().empty());
  EXPECT_TRUE(errors().empty());
}

} // namespace
} // namespace vorma::app::agent_window

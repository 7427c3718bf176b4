/*
 * Feeds lines to the tap as the engine would and checks what is kept and when a turn is stopped.
 * The fixture swaps its own settings and assistant host into the listening world's application
 * state, which the tap reads on each line. A recording assistant stands behind the host, so stops
 * are counted from the calls it received.
 */
#include "app/agent_window/ears/tap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "app/agent_window/ears/testing/listening_world.h"
#include "app/agent_window/testing/recording_assistant.h"
#include "app/settings/testing/command_fixture.h"

namespace vorma::app::agent_window {
namespace {

class TranscriptTapTest : public ::testing::Test {
protected:
  TranscriptTapTest() {
    settings::Settings value = settings::default_settings();
    value.agents.identity = settings::AgentIdentity{};
    value.agents.identity->name = "Ada";
    value.agents.identity->mode = settings::AgentMode::Silent;
    value.agents.workspaces.push_back(settings::testing::workspace("ws-1", "/tmp"));
    value.agents.active_id = "ws-1";
    world.state->settings =
        std::make_shared<settings::SettingsStore>(world.dir.path() / "s.json", std::move(value));
    // Runs in the constructor body, when the members declared below, the recording assistant among
    // them, already exist.
    switch_assistant(true);
  }
  // Puts a new host in place, but its factory hands out the same recording assistant, so calls
  // counted before a switch still count after it.
  void switch_assistant(bool on) {
    world.state->assistant =
        AssistantHost::create(std::make_shared<NoDictationRefusal>(), {on, true},
                              [this](auto, auto) { return assistant; });
  }
  // No end time is set, so the noted line ends where it starts, at 12.5. Without a workspace
  // argument the line carries no workspace id.
  void tap(std::string source, std::string text,
           std::optional<std::string> workspace = std::nullopt) {
    engine::AssistantLine line;
    line.meeting_id = "m1";
    line.workspace_id = std::move(workspace);
    line.line.source = std::move(source);
    line.line.text = std::move(text);
    line.line.start_time = 12.5;
    tapper.tap_committed_line(world.app, std::move(line));
  }
  long stops() const {
    return std::ranges::count(assistant->calls(), std::string("stop_current_turn"));
  }

  testing::ListeningWorld world;
  std::shared_ptr<testing::RecordingAssistant> assistant =
      std::make_shared<testing::RecordingAssistant>();
  AssistantTap tapper;
};

TEST_F(TranscriptTapTest, EveryLineIsKeptForHoldToTalkAndTheAfterMeetingWork) {
  tap("microphone", "Let's start.");
  tap("system", "Hello.", std::string("none")); // kept even when the meeting has no assistant
  tap("system", "   ");
  const LiveRead read = live_lines_since(*world.listening().live, LiveReadMode::All);
  // Three lines go in and two come out: the one of spaces is dropped, while the one for workspace
  // "none" stays.
  ASSERT_EQ(read.lines.size(), 2u);
  EXPECT_EQ(read.lines[0].key, "m1");
  EXPECT_EQ(read.lines[1].text, "Hello.");
  const auto held = world.parts->core->held_lines.of_meeting("m1");
  ASSERT_EQ(held.size(), 2u);
  EXPECT_EQ(held[0].source, "microphone");
  EXPECT_EQ(held[0].start, 12.5);
}

TEST_F(TranscriptTapTest, ASpokenStopStopsTheTurnOnlyWhenItMayApply) {
  tap("microphone", "Ada, stop.");
  EXPECT_EQ(stops(), 1);
  tap("system", "Ada, stop.");                          // the far side cannot stop it
  tap("microphone", "Ada, stop.", std::string("none")); // no assistant in this meeting
  // The count adds up over the whole test, so staying at 1 shows that neither of the last two
  // lines stopped anything.
  EXPECT_EQ(stops(), 1);
  switch_assistant(false);
  tap("microphone", "Ada, stop.");
  EXPECT_EQ(stops(), 1);
}

} // namespace
} // namespace vorma::app::agent_window

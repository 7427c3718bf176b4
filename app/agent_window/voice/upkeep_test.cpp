#include "app/agent_window/voice/upkeep.h"

#include <gtest/gtest.h>

#include "app/agent_window/assistant_host.h"
#include "app/agent_window/host/next_steps.h"
#include "app/agent_window/voice/stream.h"
#include "app/agent_window/voice/testing/fake_voice.h"
#include "app/agent_window/voice/voices.h"
#include "app/agent_window/windows_host.h"
#include "app/frame/testing/runtime_drain.h"
#include "app/settings/testing/command_fixture.h"

namespace vorma::app::agent_window {
namespace {

using settings::AgentIdentity;
using settings::testing::SettingsCommandTest;
using settings::testing::workspace;

TEST(MentionsNameWord, MatchesTheFirstWordOfTheNameOrAnAliasAsAWholeWord) {
  const std::vector<std::string> aliases = {"Navi Bot", "  "};
  struct Case {
    const char* text;
    const char* name;
    bool mentioned;
  };
  const Case cases[] = {
      {"Hey NOVA, what now?", "Nova Lee", true},
      {"Ask Lee about it", "Nova Lee", false},  // only the name's first word counts
      {"Novas are bright", "Nova Lee", false},  // a longer word is another word
      {"navi, stop", "Nova Lee", true},         // an alias's first word
      {"Is that O\u2019Neil?", "O'Neil", true}, // U+2019 reads as an apostrophe
      {"Is that o'neil?", "O\u2019Neil", true},
      {"Nothing here", "", false},
      {"", "Nova", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(mentions_name_word(c.text, c.name, aliases), c.mentioned) << c.text;
  EXPECT_FALSE(mentions_name_word("nova", "  ", {}));
}

// The windows' controller over a state whose assistant speaks (or not), with
// a fake voice. The tasks the code under test starts (look refreshes) read
// the state's settings: they have run before the settings are replaced, and
// before the fixture goes.
class VoiceUpkeepTest : public SettingsCommandTest {
protected:
  VoiceUpkeepTest() {
    app.register_state(state);
    controller = std::make_shared<AssistantWindows>(std::make_shared<WakeSignal>());
    controller->attach(app);
    parts = controller->window_parts();
    use_identity(true);
  }
  ~VoiceUpkeepTest() override {
    runtime.shutdown();
    tasks.join();
  }

  void use_identity(bool speaks) {
    app::testing::drain(runtime);
    AgentIdentity identity;
    identity.name = "Ada";
    identity.speaks = speaks;
    use_settings(with_agents({identity, {workspace("ws", "/work")}, std::string("ws")}));
  }
  HostSpeech& speech() { return *parts->core->speech; }
  std::shared_ptr<TurnVoice> holding_voice() {
    auto voice =
        std::make_shared<TurnVoice>(VoiceMode::Hold, runtime_of_test, nullptr, tasks.starter());
    voice->spoken_piece("It is three.");
    return voice;
  }

  std::shared_ptr<VoiceRuntime> runtime_of_test = testing::fake_runtime(
      std::make_shared<testing::FakeSynthesizer>(), std::make_shared<testing::FakeDevice>());
  testing::TaskThreads tasks;
  std::shared_ptr<AssistantWindows> controller;
  std::shared_ptr<WindowParts> parts;
};

TEST_F(VoiceUpkeepTest, SpeakingSwitchedOffStopsTheVoiceOfTurnsThatMayNoLongerSpeak) {
  struct Case {
    const char* name;
    bool speaks;
    TurnKind kind;
    bool stopped;
  };
  const Case cases[] = {
      {"still speaks, asked", true, TurnKind::Asked, false},
      {"still speaks, a write-up", true, TurnKind::Wrap, true},
      {"speaks no more", false, TurnKind::Addressed, true},
  };
  for (const Case& c : cases) {
    use_identity(c.speaks);
    auto voice = holding_voice();
    auto queued = QueuedVoicing{"turn-9", c.kind, fresh_cancel_flag()};
    {
      std::lock_guard lock(speech().mutex);
      speech().current = WorkedOnVoice{"turn-1", c.kind, voice, nullptr, false};
      speech().queued = queued;
    }
    speech_off_task(app);
    EXPECT_EQ(voice->stopped(), c.stopped) << c.name;
    EXPECT_EQ(queued.cancel->load(), c.stopped) << c.name;
  }
}

TEST_F(VoiceUpkeepTest, KeptAnswersStayOnlyWhileTheyCanStillBeVoicedInTheSameMeeting) {
  AgentTurn answered = new_turn({.id = "turn-1", .question = "q", .kind = TurnKind::Addressed},
                                TurnStatus::Answered, "It is three.", "claudeCode");
  answered.spoken = "It is three.";
  struct Case {
    const char* name;
    bool speaks;
    std::optional<std::uint64_t> recorded;
    std::optional<std::uint64_t> now;
    bool held_stays;
    bool spoken_stays;
  };
  const Case cases[] = {
      {"same meeting", true, 4, 4, true, true},
      {"a new meeting", true, 4, 5, false, false},
      {"speaking off", false, 4, 4, false, true},
      {"nothing recorded", true, std::nullopt, 4, false, false},
  };
  for (const Case& c : cases) {
    {
      std::lock_guard lock(speech().mutex);
      speech().held = KeptAnswer{answered, c.recorded};
      speech().last_spoken = KeptAnswer{answered, c.recorded};
      speech().questions = {.speaks = [s = c.speaks] { return s; },
                            .value = [n = c.now] { return n; }};
    }
    held_voice_check(app);
    std::lock_guard lock(speech().mutex);
    EXPECT_EQ(speech().held.has_value(), c.held_stays) << c.name;
    EXPECT_EQ(speech().last_spoken.has_value(), c.spoken_stays) << c.name;
  }
}

TEST_F(VoiceUpkeepTest, OnlySwitchingSpeakingOffStartsTheTasks) {
  auto speaking = *state->settings->snapshot();
  auto silent = speaking;
  silent.agents.identity->speaks = false;
  auto voice = holding_voice();
  {
    std::lock_guard lock(speech().mutex);
    speech().current = WorkedOnVoice{"turn-1", TurnKind::Asked, voice, nullptr, false};
  }
  use_identity(false);
  voice_follow_settings(app, silent, silent);
  app::testing::drain(runtime);
  EXPECT_FALSE(voice->stopped());
  voice_follow_settings(app, speaking, silent);
  app::testing::drain(runtime);
  EXPECT_TRUE(voice->stopped());
}

TEST_F(VoiceUpkeepTest, StartUpWiresTheHeardCheckAndWhatKeptAnswersAreCheckedAgainst) {
  state->data_dir = dir.path();
  start_voice(app, parts);
  // No recording or dictation captures: the recogniser hears nothing.
  EXPECT_FALSE(parts->voice->heard_check().recogniser_would_hear());
  EXPECT_EQ(speech().value_now(), current_session_generation(app));
  EXPECT_TRUE(speech().speaks_now());
  EXPECT_EQ(assistant_voice(app), kDefaultVoice);
}

} // namespace
} // namespace vorma::app::agent_window

/*
 * Runs the preview command against a real AssistantHost whose windows, synthesizer and audio
 * device are test doubles. The fixture wires these together in its constructor; a test then names
 * the assistant if it needs one, calls preview, and reads what was spoken from the synthesizer and
 * what was announced from the shell's emitted events.
 */
#include "app/agent_window/voice_commands.h"

#include <gtest/gtest.h>

#include "app/agent_window/assistant_host.h"
#include "app/agent_window/voice/refusal.h"
#include "app/agent_window/voice/testing/fake_voice.h"
#include "app/agent_window/voice/voices.h"
#include "app/agent_window/windows_host.h"
#include "app/settings/testing/command_fixture.h"

namespace vorma::app::agent_window {
namespace {

using settings::AgentIdentity;
using settings::testing::SettingsCommandTest;
using settings::testing::workspace;

// The windows' controller with a pack of one voice, "ash".
class OneVoiceWindows final : public AssistantWindows {
public:
  using AssistantWindows::AssistantWindows;
  Result<std::vector<VoiceChoice>> list_voice_pack(std::optional<std::string>) override {
    // Counted so that a test can prove a refusal came before the pack was consulted.
    ++listings;
    return std::vector<VoiceChoice>{{"ash", "Ash", true}};
  }
  int listings = 0;
};

class VoicePreviewTest : public SettingsCommandTest {
protected:
  VoicePreviewTest() {
    app.register_state(state);
    state->assistant = AssistantHost::create(
        std::make_shared<NoDictationRefusal>(), {true, true},
        [this](std::shared_ptr<AssistantDictationView>, std::shared_ptr<WakeSignal> tick) {
          // Keeps the controller the host is given, so the fixture can reach its voice below and
          // its listing count later.
          windows = std::make_shared<OneVoiceWindows>(std::move(tick));
          return windows;
        });
    state->assistant->attach(app);
    auto voice = windows->window_parts()->voice;
    voice->configure(
        [this]() -> Result<std::shared_ptr<inference::tts::SpeechSynthesizer>> {
          return synthesizer;
        },
        testing::fake_opener(device));
    // Read at each check, so a test can raise `hearing` after the fixture is built.
    voice->heard_check().set([this] { return hearing.load(); });
  }

  void name_the_assistant() {
    AgentIdentity identity;
    identity.name = "Ada";
    use_settings(with_agents({identity, {workspace("ws", "/work")}, std::string("ws")}));
  }
  CommandResult preview(std::string voice) {
    return run(agent_voice_preview_command, "agent_voice_preview", Json{{"voice", voice}});
  }
  std::vector<std::string> started() const {
    std::vector<std::string> out;
    // Payloads are compared as JSON text, so the voice ash appears with its quotes.
    for (const auto& e : shell.emitted())
      if (e.event == kVoicePreviewStarted) out.push_back(e.payload.dump());
    return out;
  }

  std::shared_ptr<OneVoiceWindows> windows;
  // The fakes have initialisers and so exist before the constructor body hands them out; `windows`
  // stays null until the host's factory runs.
  std::shared_ptr<testing::FakeSynthesizer> synthesizer =
      std::make_shared<testing::FakeSynthesizer>();
  std::shared_ptr<testing::FakeDevice> device = std::make_shared<testing::FakeDevice>();
  std::atomic<bool> hearing{false};
};

TEST_F(VoicePreviewTest, WithoutAnAssistantItIsRefusedBeforeThePackIsConsulted) {
  auto answer = preview("ash");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, kNoAssistantYet);
  EXPECT_EQ(windows->listings, 0);
}

TEST_F(VoicePreviewTest, TheAssistantIntroducesItselfInTheVoiceAndTheWindowsHearWhenItSounds) {
  name_the_assistant();
  auto answer = preview("ash");
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(*answer, OrderedJson(nullptr));
  // The one formatted sentence reaches the synthesizer in two pieces, split at the full stop.
  EXPECT_EQ(synthesizer->texts(),
            (std::vector<std::string>{"Hello, I'm Ada.", "This is how I sound."}));
  EXPECT_EQ(synthesizer->voices().front(), "ash");
  EXPECT_EQ(started(), std::vector<std::string>{"\"ash\""});
}

TEST_F(VoicePreviewTest, RefusalsBecomeTheCommandsErrorAndNothingStarts) {
  name_the_assistant();
  auto other_case = preview("Ash");
  ASSERT_FALSE(other_case);
  EXPECT_EQ(other_case.error().message, kVoiceNotInPack);

  // Raised after the spelling refusal, so the next preview passes the pack check and is refused at
  // the speech step instead.
  hearing = true;
  auto heard = preview("ash");
  ASSERT_FALSE(heard);
  EXPECT_EQ(heard.error().message, kHeardByRecogniser);
  // Covers both refused previews: neither announced a voice nor synthesized any text.
  EXPECT_TRUE(started().empty());
  EXPECT_TRUE(synthesizer->texts().empty());
}

} // namespace
} // namespace vorma::app::agent_window

/*
 * Presses the dictation toggle against a rig whose driver is only a command channel, with the
 * receiving end kept by the test. Queued commands therefore stay put until sent() drains them.
 * Each test arranges the manager, the download or the session, presses, and then compares the
 * return value, the manager's flags, the queued commands and the emitted payloads.
 */
#include "app/dictation/dictation_toggle.h"

#include <gtest/gtest.h>

#include "app/dictation/dictation_events.h"
#include "app/dictation/testing/dictation_rig.h"
#include "app/download/download_manager.h"

namespace vorma::app::dictation {
namespace {

using vorma::engine::DictationCommandPtr;
using Reason = DictationBlockedReason;

// Kept apart from the fixture so that the table test can build a new world for each case.
struct ToggleWorld {
  void install_driver(inference::AsrVariant tier = inference::AsrVariant::V3,
                      std::size_t capacity = 8) {
    // Nothing takes commands out while the toggle runs, so `capacity` decides when a send fails:
    // with 1, a single waiting command is enough to refuse the next.
    auto [sender, inbox] = channel::make_bounded<DictationCommandPtr>(capacity);
    inbox_ = std::move(inbox);
    rig.manager->driver.emplace(NamedThread{}, std::move(sender), tier);
  }
  // The model download stands at `status`.
  void download_at(DownloadPhase::Status status) {
    // The manager gets no model packs, and the status is written straight into its shared state
    // under the lock, so no download has to run.
    rig.state->downloads =
        std::make_shared<DownloadManager>(std::vector<ModelPack>{}, rig.dir.path() / "models");
    auto& shared = *rig.state->downloads->state();
    std::lock_guard lock(shared.mutex);
    shared.value.phase.status = status;
  }
  // The kinds of the commands the driver would take, in order.
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    // Reading empties the inbox, so a second call would list only commands sent since the first.
    while (auto command = inbox_.try_recv()) {
      if (dynamic_cast<StartDictation*>(command->get()))
        out.push_back("start");
      else if (dynamic_cast<StopDictation*>(command->get()))
        out.push_back("stop");
      else
        out.push_back("other");
    }
    return out;
  }
  std::vector<std::string> blocked() {
    // The whole payload is kept, not just the match, so that tests can compare the exact JSON.
    std::vector<std::string> out;
    for (const auto& payload : rig.payloads("dictation:event"))
      if (payload.find("\"blocked\"") != std::string::npos) out.push_back(payload);
    return out;
  }

  testing::DictationRig rig;
  channel::Receiver<DictationCommandPtr> inbox_;
};

class DictationToggleTest : public ::testing::Test, public ToggleWorld {};

TEST_F(DictationToggleTest, StartsThenStopsStampingTheStop) {
  install_driver();
  // Seeds a refusal left over from an earlier press, to show that a successful start clears it.
  rig.manager->shown_refusal = Reason{Reason::Kind::AgentListening, std::nullopt};
  EXPECT_TRUE(dictation_toggle(rig.app));
  EXPECT_TRUE(rig.manager->active);
  EXPECT_FALSE(rig.manager->shown_refusal); // a start puts an old refusal away
  EXPECT_FALSE(rig.manager->last_stop_at);
  // `active` is up from the first press, so this one takes the stop path and never reaches the
  // start checks.
  EXPECT_TRUE(dictation_toggle(rig.app));
  EXPECT_FALSE(rig.manager->active);
  EXPECT_TRUE(rig.manager->last_stop_at);
  EXPECT_EQ(sent(), (std::vector<std::string>{"start", "stop"}));
}

// Each row arranges one obstacle in an otherwise idle world and names the JSON reason it must
// give. Rows without a driver end at the missing tier, where the download status picks the reason;
// rows with a driver get past that check. The V2 row shows that the default settings want another
// tier.
TEST_F(DictationToggleTest, RefusalsNameTheirReason) {
  const struct {
    const char* name;
    std::function<void(ToggleWorld&)> arrange;
    const char* reason;
  } cases[] = {
      {"no driver, nothing downloading", [](auto&) {}, R"({"kind":"notReady","stage":"warming"})"},
      {"no driver, the models downloading",
       [](auto& t) { t.download_at(DownloadPhase::Status::Downloading); },
       R"({"kind":"notReady","stage":"downloading"})"},
      {"no driver, the download waiting for the onboarding",
       [](auto& t) { t.download_at(DownloadPhase::Status::AwaitingOnboarding); },
       R"({"kind":"notReady","stage":"downloading"})"},
      {"no driver, the models downloaded and loading",
       [](auto& t) { t.download_at(DownloadPhase::Status::Complete); },
       R"({"kind":"notReady","stage":"warming"})"},
      {"no driver, the download failed",
       [](auto& t) { t.download_at(DownloadPhase::Status::Failed); },
       R"({"kind":"downloadFailed"})"},
      {"a driver for another tier", [](auto& t) { t.install_driver(inference::AsrVariant::V2); },
       R"({"kind":"notReady","stage":"updating"})"},
      {"a listen session queued",
       [](auto& t) {
         // The default V3 driver matches the settings, so the tier check passes and the listening
         // flag is what refuses.
         t.install_driver();
         t.rig.manager->listening = true;
       },
       R"({"kind":"agentListening"})"},
      {"a recording starting",
       [](auto& t) {
         t.install_driver();
         // A filled starting slot is enough: the session counts as busy before any recording runs.
         t.rig.state->session->lock_session()->starting_slot = session::StartRequest{};
       },
       R"({"kind":"meetingActive"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ToggleWorld t;
    c.arrange(t);
    EXPECT_FALSE(dictation_toggle(t.rig.app));
    EXPECT_FALSE(t.rig.manager->active);
    // For the failed download the single expected payload is
    // {"type":"blocked","reason":{"kind":"downloadFailed"}}.
    EXPECT_EQ(t.blocked(), (std::vector<std::string>{std::string(R"({"type":"blocked","reason":)") +
                                                     c.reason + "}"}));
    EXPECT_TRUE(t.sent().empty());
  }
}

TEST_F(DictationToggleTest, ASecondPressWhileARefusalShowsHidesIt) {
  // With no driver both presses are blocked, so only the shown refusal makes them differ: the
  // first emits the blocked event, the second a reset.
  EXPECT_FALSE(dictation_toggle(rig.app));
  EXPECT_TRUE(rig.manager->shown_refusal);
  EXPECT_FALSE(dictation_toggle(rig.app));
  EXPECT_FALSE(rig.manager->shown_refusal);
  EXPECT_EQ(blocked().size(), 1u);
  EXPECT_EQ(rig.payloads("dictation:reset").size(), 1u);
}

TEST_F(DictationToggleTest, AStartThatCannotBeQueuedIsRefusedNotReady) {
  install_driver(inference::AsrVariant::V3, 1);
  // Fills the only slot, so the Start passes the checks but cannot be queued, and the raised
  // `active` flag has to come down again.
  ASSERT_TRUE(send_dictation_command(*rig.manager, std::make_unique<EscapeDictation>()));
  EXPECT_FALSE(dictation_toggle(rig.app));
  EXPECT_FALSE(rig.manager->active);
  // While a model download runs, the same refusal says so.
  download_at(DownloadPhase::Status::Downloading);
  // This press shows a refusal again instead of hiding the first, because passing the start checks
  // resets the shown one before the send fails. With a driver present, the download status matters
  // only for the stage given afterwards.
  EXPECT_FALSE(dictation_toggle(rig.app));
  EXPECT_EQ(blocked(),
            (std::vector<std::string>{
                R"({"type":"blocked","reason":{"kind":"notReady","stage":"warming"}})",
                R"({"type":"blocked","reason":{"kind":"notReady","stage":"downloading"}})"}));
}

TEST_F(DictationToggleTest, TheRecordingHooksStopADictationOnce) {
  install_driver();
  AppRecordingDictationHooks hooks(rig.manager);
  // Nothing runs yet, so the hook reports false and queues no Stop.
  EXPECT_FALSE(hooks.stop_dictation_if_listening(rig.app));
  ASSERT_TRUE(hooks.dictation_toggle(rig.app));
  EXPECT_TRUE(hooks.dictation_active());
  EXPECT_TRUE(hooks.end_dictation_hold(rig.app));
  EXPECT_FALSE(hooks.dictation_active());
  // The first stop lowered `active`, so repeating it reports false, and the list below holds a
  // single "stop".
  EXPECT_FALSE(hooks.end_dictation_hold(rig.app));
  EXPECT_EQ(sent(), (std::vector<std::string>{"start", "stop"}));
}

} // namespace
} // namespace vorma::app::dictation

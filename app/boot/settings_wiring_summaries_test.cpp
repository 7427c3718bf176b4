// The settings listener's duties towards the summaries and the built-in model.
#include <functional>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/boot/settings_wiring.h"
#include "app/frame/testing/runtime_drain.h"
#include "app/llm/summarization_queue.h"
#include "app/llm/testing/held_launcher.h"
#include "app/llm/testing/local_model_fixture.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"

namespace vorma::app::boot {
namespace {

using ::testing::Contains;
using ::testing::IsEmpty;

using llm::testing::HeldLauncher;

// Base settings under which the built-in model counts as in use. Clearing `auto_summarize` alone
// ends that use, and the tests below do just that to make the last consumer go.
settings::Settings local_summaries() {
  settings::Settings s = settings::default_settings();
  s.auto_summarize = true;
  s.llm.summary_profile_id = "local";
  return s;
}

// Gives the base fixture a settings store that starts from `local_summaries()` and a launcher of
// its own. The base `SetUp` runs first, so nothing it prepares can replace the two set here.
class SummarySettingsListener : public llm::testing::LocalModelTest {
protected:
  void SetUp() override {
    LocalModelTest::SetUp();
    state_->settings = std::make_shared<settings::SettingsStore>(root_.path() / "settings.json",
                                                                 local_summaries());
    app_.manage<llm::SummaryRunLauncher>(launcher_);
  }

  // A failed ASSERT leaves only this helper, not the test that called it. The second check matters
  // because the listener stops a server only when it finds it running.
  void start_server() {
    install();
    ASSERT_TRUE(std::holds_alternative<llm::LlamaStarted>(llm::spawn_llama_server(*server_, 0)));
    ASSERT_TRUE(llm::llama_server_is_running(*server_));
  }

  llm::SummarizationState& slot_state() { return *state_->summary_queue; }
  // Returns a copy, so the slot's lock is released before the caller looks at the record. The
  // result is empty when nothing runs.
  std::optional<llm::SummaryRunRecord> running() {
    auto slot = slot_state().lock_slot();
    return slot->running;
  }

  std::shared_ptr<HeldLauncher> launcher_ = std::make_shared<HeldLauncher>();
};

TEST_F(SummarySettingsListener, TheLastConsumerGoingStopsTheRunAndTheServer) {
  start_server();
  std::uint64_t token;
  {
    // "m1" occupies the slot and "m2" waits behind it, so the test can see both the cancelled run
    // and its successor. The guard ends with the block, because the listener works on the same
    // slot.
    auto slot = slot_state().lock_slot();
    slot->running = slot_state().new_run_record("m1", false, llm::SummaryTrigger::Queued);
    token = slot->running->run_token;
    slot->queue.push_back({"m2", llm::ExplicitRequest{}});
  }
  // Subscribed before the change, while the run is still in the slot; the change takes the record
  // out, and this handle is what still shows the cancellation.
  auto cancel = slot_state().subscribe_cancel(token);
  ASSERT_TRUE(cancel);

  settings::Settings off = local_summaries();
  off.auto_summarize = false;
  on_settings_changed(app_, local_summaries(), off);

  EXPECT_TRUE(logs_.contains("No local LLM consumer remains — stopping llama-server"));
  EXPECT_TRUE(cancel->watch().cancelled());
  EXPECT_EQ(running()->meeting_id, "m2"); // the next request took the slot
  // Stopping the server and writing the activity entry run on the blocking pool, so the checks
  // below need this drain. The slot has already changed hands when the listener returns.
  app::testing::drain(runtime_);
  EXPECT_FALSE(llm::llama_server_is_running(*server_));
  EXPECT_EQ(rows("SELECT reason, label FROM activity"), "server-stop-settings|Built-in");
  EXPECT_THAT(shell_.emitted_text(), Contains(R"(llm:cancelled {"meetingId":"m1"})"));
  EXPECT_THAT(shell_.emitted_text(), Contains(R"(db:invalidated {"domains":["activity"]})"));
}

// The stop needs a step from used to not used. The cases cover used to used (only the scale
// differs) and not used to not used, so neither may touch the run or the server.
TEST_F(SummarySettingsListener, TheServerStaysWhileSomethingStillUsesIt) {
  start_server();
  const auto token = [&] {
    auto slot = slot_state().lock_slot();
    slot->running = slot_state().new_run_record("m1", false, llm::SummaryTrigger::Manual);
    return slot->running->run_token;
  }();
  settings::Settings off = local_summaries();
  off.auto_summarize = false;
  struct Case {
    const char* name;
    settings::Settings before;
    settings::Settings after;
  };
  settings::Settings renamed = local_summaries();
  renamed.ui_scale = 120;
  for (const Case& c :
       {Case{"still used", local_summaries(), renamed}, Case{"not used before either", off, off}}) {
    SCOPED_TRACE(c.name);
    on_settings_changed(app_, c.before, c.after);
  }
  app::testing::drain(runtime_);
  EXPECT_TRUE(llm::llama_server_is_running(*server_));
  // Comparing tokens rather than meeting ids shows that the very record placed above is still in
  // the slot.
  EXPECT_EQ(running()->run_token, token);
  EXPECT_FALSE(logs_.contains("No local LLM consumer remains"));
  EXPECT_EQ(rows("SELECT count(*) FROM activity"), "0");
}

// No server is started here, so the stop branch is skipped although the last consumer goes. The
// changed use still has the queue examined again, which moves "m1" from the held list into the
// slot.
TEST_F(SummarySettingsListener, AStoppedServerOnlyReleasesTheHeldSummaries) {
  {
    auto slot = slot_state().lock_slot();
    slot->held = {"m1"};
  }
  settings::Settings off = local_summaries();
  off.auto_summarize = false;
  on_settings_changed(app_, local_summaries(), off);
  EXPECT_FALSE(logs_.contains("No local LLM consumer remains"));
  auto slot = slot_state().lock_slot();
  EXPECT_THAT(slot->held, IsEmpty());
  ASSERT_TRUE(slot->running);
  EXPECT_EQ(slot->running->meeting_id, "m1");
}

TEST_F(SummarySettingsListener, HeldSummariesAreReleasedWhenTheModelsChange) {
  struct Case {
    const char* name;
    std::function<void(settings::Settings&)> change;
    bool releases;
  };
  const std::vector<Case> cases{
      {"a new profile",
       [](settings::Settings& s) {
         // The added profile is not selected for summaries: a difference in the list of profiles
         // is enough for a release.
         s.llm.profiles.push_back({.id = "cloud",
                                   .name = "Cloud",
                                   .provider = settings::LlmProviderKind::OpenAi,
                                   .model = std::nullopt,
                                   .base_url = std::nullopt});
       },
       true},
      {"another summary profile", [](settings::Settings& s) { s.llm.summary_profile_id.reset(); },
       true},
      {"the built-in model's use", [](settings::Settings& s) { s.auto_summarize = false; }, true},
      {"an unrelated key", [](settings::Settings& s) { s.ui_scale = 120; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      auto slot = slot_state().lock_slot();
      // A release in the previous case leaves "m1" running, so each case starts again with a free
      // slot and one held summary.
      slot->running.reset();
      slot->held = {"m1"};
    }
    settings::Settings after = local_summaries();
    c.change(after);
    on_settings_changed(app_, local_summaries(), after);
    auto slot = slot_state().lock_slot();
    EXPECT_EQ(slot->held.empty(), c.releases);
  }
}

} // namespace
} // namespace vorma::app::boot

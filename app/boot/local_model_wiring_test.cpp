/*
 * Drives the pre-warm and the download hooks against a fake shell and reads the outcome from
 * captured log lines, so no server has to run. The fixture's live session makes each asked-for
 * start fail with a line naming its reason, and that line stands for the kick. Tests put settings
 * and memory size into the shared state before they call the code.
 */
#include "app/boot/local_model_wiring.h"

#include <gtest/gtest.h>

#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/llm/llm_server.h"
#include "app/session/session.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::boot {
namespace {

using settings::LlmWarmPolicy;

// A state whose recording is live, so that every start a kick asks for is
// refused at once with a log line that names its reason.
class LocalModelWiring : public ::testing::Test {
protected:
  LocalModelWiring() {
    state->session = std::make_shared<session::SessionRegistry>();
    session::GoLive go;
    go.meeting_id = "m";
    go.live_mark = go.now = 1;
    session::go_live(*state->session->lock_session(), std::move(go));
    state->local_model =
        std::make_shared<llm::LlamaServer>(llm::LlamaServerOptions{.models_root = dir.path()});
    state->capabilities = {.total_ram_gb = 16, .cpu_cores = 8};
    app.register_state(state);
  }
  // Runs before the members are destroyed, so the shell, the state and the log capture still exist
  // while the runtime shuts down.
  ~LocalModelWiring() override { runtime.shutdown(); }

  // Replaces the whole store, so a case starts from `s` and not from what the case before it used.
  void use_settings(const settings::Settings& s) {
    state->settings = std::make_shared<settings::SettingsStore>(dir.path() / "settings.json", s);
  }
  bool kicked(std::string_view reason) {
    return logs.contains(fmt::format("llama-server start ({}) refused", reason));
  }

  vorma::testing::TempFolder dir{"vorma-boot-local"};
  shell::testing::FakeShell shell;
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  vorma::testing::LogCapture logs;
};

TEST_F(LocalModelWiring, ThePreWarmNeedsAUseItsPolicyAndAComputerThatCanRunIt) {
  struct Case {
    const char* what;
    bool summaries;
    LlmWarmPolicy policy;
    double memory_gib;
    bool kicks;
  };
  // Each case after the first takes away exactly one of the three conditions.
  for (const Case& c : {Case{"all three", true, LlmWarmPolicy::PreWarm, 16, true},
                        Case{"no consumer", false, LlmWarmPolicy::PreWarm, 16, false},
                        Case{"lazy policy", true, LlmWarmPolicy::KeepWarm, 16, false},
                        Case{"too little memory", true, LlmWarmPolicy::PreWarm, 4, false}}) {
    // The first case leaves a refusal line behind, which would make the later cases look like
    // kicks.
    logs.clear();
    settings::Settings s = settings::default_settings();
    s.auto_summarize = c.summaries;
    s.warm_policy.llm = c.policy;
    use_settings(s);
    state->capabilities.total_ram_gb = c.memory_gib;
    prewarm_local_model(app, *state);
    EXPECT_EQ(kicked("PreWarm"), c.kicks) << c.what;
    // The policy plays no part here: the lazy case is still wanted, with 16 GiB above the limit of
    // 8, while 4 GiB is not.
    EXPECT_EQ(local_llm_wanted(state->capabilities)(s), c.summaries && c.memory_gib > 8) << c.what;
  }
}

TEST_F(LocalModelWiring, TheDownloadListenerKicksForADownloadAndAnnouncesAReadyModel) {
  ModelsReadyContext context;
  fill_local_model_hooks(context, app);
  context.start_local_model_server();
  EXPECT_TRUE(kicked("Download"));
  context.local_model_ready();
  // Comparing the whole list also shows that the refused start sent nothing to the pages.
  EXPECT_EQ(
      shell.emitted_text(),
      std::vector<std::string>{R"(llm:model-progress {"meetingId":"*","progress":)"
                               R"({"status":"complete","progress":1.0,"message":"Model ready"}})"});
}

} // namespace
} // namespace vorma::app::boot

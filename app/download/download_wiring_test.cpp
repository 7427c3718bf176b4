/*
 * Checks the settings views on plain values, their empty answer before a state is registered, and
 * the installed check against a temporary models folder. The folder is filled step by step, so
 * each expectation shows which file changed the answer.
 */
#include "app/download/download_wiring.h"

#include <gtest/gtest.h>

#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app {
namespace {

namespace fs = std::filesystem;
using vorma::testing::write_file;

TEST(DownloadSettingsView, TheVoicePackNeedsBothSwitches) {
  settings::Settings s = settings::default_settings();
  s.onboarding_completed = true;
  s.asr_model_version = AsrModelVersion::Fast;
  s.agent_voice_pack_wanted = true;
  // The assistant is still off by default here, so the pack's own switch is not enough.
  EXPECT_FALSE(download_settings_view(s, false).voice_pack_wanted);
  s.experimental.assistant = true;
  const DownloadSettingsView view = download_settings_view(s, true);
  EXPECT_TRUE(view.voice_pack_wanted);
  EXPECT_TRUE(view.local_llm_wanted);
  EXPECT_TRUE(view.onboarding_completed);
  EXPECT_EQ(view.tier, AsrModelVersion::Fast);
  s.warm_policy.llm = settings::LlmWarmPolicy::PreWarm;
  EXPECT_EQ(models_ready_settings(s, false).warm_policy, settings::LlmWarmPolicy::PreWarm);
}

TEST(DownloadSettingsView, NothingBeforeTheStateIsRegistered) {
  shell::testing::FakeShell shell;
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
  // The null predicate becomes an empty std::function; with no state registered, both calls return
  // before looking at it.
  EXPECT_FALSE(download_settings_view(app, nullptr).has_value());
  EXPECT_FALSE(models_ready_settings(app, nullptr).has_value());
  runtime.shutdown();
}

TEST(LocalModelInstalled, NeedsTheServerAndTheWeights) {
  vorma::testing::TempFolder dir;
  auto downloads = build_download_manager(dir.path());
  EXPECT_FALSE(local_model_installed(*downloads));
  fs::create_directories(dir.path() / "qwen3.5-4b-gguf");
  // One byte will do, because installation is judged by the file's presence and not its contents.
  write_file(dir.path() / "qwen3.5-4b-gguf" / "Qwen3.5-4B-Q4_K_M.gguf", "x");
  // The weights alone are not enough: the server pack's folder does not exist yet.
  EXPECT_FALSE(local_model_installed(*downloads));
  fs::create_directories(dir.path() / "llama-server-win-b9594");
  write_file(dir.path() / "llama-server-win-b9594" / "llama-server", "x");
  EXPECT_TRUE(local_model_installed(*downloads));
}

} // namespace
} // namespace vorma::app

/*
 * Checks the wiring between the remote-access service, the settings and the windows, using a fake
 * shell that records emitted events and a credential store in memory. Each test gets a fresh state
 * in a temporary folder, registered with the application handle because `record_remote_access`
 * looks the state up there.
 */
#include "app/remote_mcp/remote_attach.h"

#include <gtest/gtest.h>

#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/llm/cli_agent/testing/stand_in_tools.h"
#include "app/remote_mcp/remote_mcp.h"
#include "app/settings/secret_store.h"
#include "app/settings/store.h"
#include "platform/credentials/testing/memory_store.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::remote_mcp {
namespace {

class RemoteAttach : public ::testing::Test {
protected:
  void SetUp() override {
    state_->data_dir = dir_.path();
    state_->settings = std::make_shared<settings::SettingsStore>(dir_.path() / "settings.json",
                                                                 settings::Settings{});
    state_->secrets = std::make_shared<settings::SecretStore>(
        std::make_shared<credentials::testing::MemoryCredentialStore>());
    app_.register_state(state_);
  }
  // The link ends while the application handle it publishes through is whole.
  void TearDown() override { state_->remote.reset(); }

  std::size_t emitted(std::string_view event) const {
    std::size_t count = 0;
    for (const auto& sent : shell_.emitted())
      count += sent.event == event;
    return count;
  }

  // The service of a state made here talks to a closed port on the loopback.
  llm::testing::ScopedEnv relay_{"VORMA_RELAY_BASE", "ws://127.0.0.1:9"};
  vorma::testing::TempFolder dir_{"vorma-remote-attach"};
  shell::testing::FakeShell shell_;
  Runtime runtime_{1, 1};
  AppHandle app_{shell_, runtime_};
  // Members are made in the order they are declared, so the relay address is already in the
  // environment when the state builds its service.
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
};

TEST_F(RemoteAttach, RecordsRemoteAccessOnlyWhenItChanges) {
  record_remote_access(app_, true);
  EXPECT_TRUE(state_->settings->snapshot()->remote_access);
  EXPECT_EQ(emitted("settings:changed"), 1u);
  record_remote_access(app_, true);
  // The count stays at 1, since setting the same value again must not broadcast.
  EXPECT_EQ(emitted("settings:changed"), 1u);
  record_remote_access(app_, false);
  EXPECT_FALSE(state_->settings->snapshot()->remote_access);
  EXPECT_EQ(emitted("settings:changed"), 2u);
}

TEST_F(RemoteAttach, StatusChangesReachTheWindowsOnlyOnceAttached) {
  EXPECT_EQ(state_->remote->status().server_url, "http://127.0.0.1:9/mcp");
  state_->remote->request_code(); // before the attachment: waits for it
  EXPECT_EQ(emitted("remote-mcp:status"), 0u);
  attach_remote_mcp(app_, *state_);
  // At least one and not exactly one, as the running link may publish further changes from its own
  // thread.
  ASSERT_GE(emitted("remote-mcp:status"), 1u);
  const auto first = shell_.emitted();
  // Only the first status event is checked. It shows that the earlier code request started the
  // link, although `remoteAccess` was false.
  for (const auto& sent : first) {
    if (sent.event != "remote-mcp:status") continue;
    EXPECT_EQ(sent.payload["enabled"], true);
    EXPECT_EQ(sent.payload["serverUrl"], "http://127.0.0.1:9/mcp");
    break;
  }
}

} // namespace
} // namespace vorma::app::remote_mcp

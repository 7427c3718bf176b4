// A test fixture for the bridge host: a migrated library with a settings
// store, registered as the application state of an app handle over a fake
// shell, a runtime with room for concurrent calls, and helpers that dispatch
// one request and read back the activity rows and the events sent.
//
//   class Gate : public testing::BridgeHostTest {};
//   TEST_F(Gate, ...) { set_permissions({.read_meetings = false}); auto reply = dispatch(request);
//   }
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/mcp_bridge/host/dispatch.h"
#include "app/settings/store.h"
#include "platform/shell/testing/fake_shell.h"

namespace vorma::app::mcp_bridge::testing {

// Long enough for a loaded machine; a reply that never comes fails the test.
inline constexpr auto kReplyWait = std::chrono::seconds(20);

// The text of a text reply, or a description of what else came.
inline std::string text_of(const HostReply& reply) {
  if (const auto* mcp = std::get_if<McpReply>(&reply)) {
    if (const auto* text = std::get_if<reply::Text>(mcp))
      return std::string(text->is_error ? "error: " : "text: ") + text->message;
    if (const auto* failed = std::get_if<reply::Failed>(mcp)) return "failed: " + failed->message;
    if (std::holds_alternative<reply::Structured>(*mcp)) return "structured";
    return "other reply";
  }
  if (const auto* import = std::get_if<ImportReply>(&reply))
    return import->rejection ? "rejected: " + import->rejection->message
                             : "imported: " + import->meeting_id.value_or("");
  return "surface";
}

class BridgeHostTest : public database::testing::LibraryTest {
protected:
  BridgeHostTest() : runtime_(2, 8), app_(shell_, runtime_) {}
  ~BridgeHostTest() override { runtime_.shutdown(); }

  void SetUp() override {
    LibraryTest::SetUp();
    state_->db = pool_;
    state_->data_dir = dir_.path();
    state_->settings = std::make_shared<settings::SettingsStore>(dir_.path() / "settings.json",
                                                                 settings::default_settings());
    app_.register_state(state_);
  }

  void set_permissions(const settings::McpPermissions& permissions) {
    auto changed = state_->settings->update_with([&](const settings::Settings& current) {
      settings::Settings next = current;
      next.mcp_permissions = permissions;
      return Result<settings::Settings>(next);
    });
    ASSERT_TRUE(changed) << changed.error().message;
  }

  // The reply `dispatch_bridge_request` hands over for `request`.
  HostReply dispatch(BridgeRequest request, BridgeCaller caller = BridgeCaller::Ordinary,
                     std::stop_token client_gone = {}) {
    auto promise = std::make_shared<std::promise<HostReply>>();
    auto reply = promise->get_future();
    dispatch_bridge_request(
        app_, std::move(request), caller,
        [promise](HostReply r) { promise->set_value(std::move(r)); }, std::move(client_gone));
    if (reply.wait_for(kReplyWait) != std::future_status::ready) {
      ADD_FAILURE() << "no reply";
      return McpReply{reply::Failed{"no reply"}};
    }
    return reply.get();
  }

  // The activity rows, oldest first, as "reason|label|outcome|meetingId|client".
  std::string activity_rows() {
    return rows("SELECT reason, label, outcome, meetingId, clientName FROM activity ORDER BY id");
  }

  std::vector<std::string> events(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& e : shell_.emitted())
      if (e.event == name) out.push_back(e.payload.dump());
    return out;
  }

  shell::testing::FakeShell shell_;
  Runtime runtime_;
  AppHandle app_;
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
};

} // namespace vorma::app::mcp_bridge::testing

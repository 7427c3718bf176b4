/*
 * Drives the service through a fake relay and a manual clock, so that connections, messages and
 * timeouts happen when a test says so. The hooks given at attach record what the link publishes
 * under a mutex and then signal a condition variable, on which the helpers wait for at most ten
 * seconds. A typical test attaches, asks for a code, takes connection 0 from the relay, delivers
 * messages as text and checks the recorded values and the status.
 */
#include "app/remote_mcp/remote_mcp.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "app/remote_mcp/testing/fake_relay.h"
#include "app/remote_mcp/testing/manual_clock.h"
#include "platform/credentials/testing/memory_store.h"

namespace vorma::app::remote_mcp {
namespace {

using namespace std::chrono_literals;
using testing::FakeConnection;
using testing::FakeRelay;
using testing::ManualClock;

constexpr std::string_view kCode = R"({"t":"code?"})";
constexpr std::string_view kOneApp =
    R"({"t":"apps","apps":[{"id":"app-1","client":"Claude","linkedAt":1700000000}]})";

class RemoteMcpTest : public ::testing::Test {
  // First, so that they outlive the service and its link's last publication.
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<RemoteStatus> published_;
  std::vector<bool> remote_access_;

protected:
  void attach(bool start) {
    RemoteAttachment attachment;
    attachment.hooks.publish = [this](const RemoteStatus& status) {
      {
        std::lock_guard lock(mutex_);
        published_.push_back(status);
      }
      changed_.notify_all();
    };
    attachment.hooks.on_remote_access = [this](bool in_use) {
      {
        std::lock_guard lock(mutex_);
        remote_access_.push_back(in_use);
      }
      changed_.notify_all();
    };
    attachment.credentials = store;
    remote.attach(std::move(attachment), start);
  }

  std::vector<RemoteStatus> published() const {
    std::lock_guard lock(mutex_);
    return published_;
  }
  std::vector<bool> remote_access(std::size_t count) {
    std::unique_lock lock(mutex_);
    // The result of the wait is not checked: after ten seconds the shorter list is returned, and
    // the caller's comparison fails instead of the test hanging.
    changed_.wait_for(lock, 10s, [&] { return remote_access_.size() >= count; });
    return remote_access_;
  }

  // Lets one ping period pass and answers its ping.
  void keep_alive(FakeConnection& connection, int periods) {
    for (int i = 0; i < periods; ++i) {
      // Counted before the clock moves, so this index is that of the ping the step causes.
      const std::size_t sent = connection.all_sent().size();
      clock->advance(30s);
      ASSERT_EQ(connection.sent(sent), "ping");
      connection.deliver_text("pong");
    }
  }

  // Waits until the latest published status shows `code`.
  bool code_shown(const std::string& code) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] {
      // Only the newest status counts, so a code that was shown and then cleared or replaced does
      // not match.
      return !published_.empty() && published_.back().link_code &&
             published_.back().link_code->code == code;
    });
  }

  std::shared_ptr<FakeRelay> relay = std::make_shared<FakeRelay>();
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<credentials::testing::MemoryCredentialStore> store =
      std::make_shared<credentials::testing::MemoryCredentialStore>();
  // Declared last and so destroyed first, while the relay, clock, store and the recording fields
  // its hooks use still exist.
  RemoteMcp remote{{.relay = {false, "127.0.0.1", 9000}, .connector = relay, .clock = clock}};
};

TEST_F(RemoteMcpTest, StartsStoppedWithTheRelaysAddresses) {
  attach(false);
  EXPECT_EQ(remote_status_json(remote.status()).dump(),
            R"({"available":true,"enabled":false,"connected":false,)"
            R"("serverUrl":"http://127.0.0.1:9000/mcp","addToClaudeUrl":")" +
                add_to_claude_url({false, "127.0.0.1", 9000}) + R"(","linkCode":null,"apps":[]})");
  EXPECT_TRUE(relay->requests().empty());
  EXPECT_TRUE(published().empty());
  remote.revoke("app-1"); // while stopped: dropped
  EXPECT_TRUE(relay->requests().empty());
}

TEST_F(RemoteMcpTest, ACodeRequestStartsOneLinkThatAsksAfterItConnects) {
  attach(false);
  remote.request_code();
  // Checked without waiting: the status is published before `request_code` returns.
  ASSERT_FALSE(published().empty());
  EXPECT_TRUE(published().front().enabled) << "enabled is announced at once";
  remote.request_code();
  auto connection = relay->connection(0);
  ASSERT_NE(connection, nullptr);
  bool asked = false;
  // The place of the code request among the first messages is not fixed, so the first four are
  // searched.
  for (std::size_t i = 0; i < 4 && !asked; ++i)
    asked = connection->sent(i) == kCode;
  EXPECT_TRUE(asked);
  EXPECT_EQ(relay->requests().size(), 1u);
}

TEST_F(RemoteMcpTest, ALaterCodeReplacesTheEarlierOnesTimer) {
  attach(false);
  remote.request_code();
  auto connection = relay->connection(0);
  ASSERT_NE(connection, nullptr);
  (void)connection->sent(2); // ping, apps? and code?
  connection->deliver_text(R"({"t":"code","code":"first"})");
  ASSERT_TRUE(code_shown("first"));
  // Ten periods of 30 s put the clock 300 s after the first code.
  keep_alive(*connection, 10);
  remote.request_code();
  connection->deliver_text(R"({"t":"code","code":"second"})");
  ASSERT_TRUE(code_shown("second"));
  keep_alive(*connection, 10); // 600 s after the first: it clears nothing
  EXPECT_TRUE(code_shown("second"));
  EXPECT_TRUE(remote.status().enabled);
  // The second code is 300 s old here; nine more periods make it 570 s, one step short of its end.
  keep_alive(*connection, 9);
  // Advanced by hand because `keep_alive` would expect another ping, and this step ends the link.
  clock->advance(30s); // 600 s after the second
  ASSERT_TRUE(connection->wait_closed());
  EXPECT_EQ(remote_access(1), std::vector<bool>{false});
  const RemoteStatus status = remote.status();
  EXPECT_FALSE(status.enabled);
  EXPECT_FALSE(status.link_code);
}

TEST_F(RemoteMcpTest, AnAppLinkedWhileACodeIsShownKeepsTheLinkRunning) {
  attach(false);
  remote.request_code();
  auto connection = relay->connection(0);
  ASSERT_NE(connection, nullptr);
  connection->deliver_text(R"({"t":"code","code":"C"})");
  ASSERT_TRUE(code_shown("C"));
  connection->deliver_text(std::string(kOneApp));
  EXPECT_EQ(remote_access(1), std::vector<bool>{true});
  EXPECT_TRUE(remote.status().enabled);
  EXPECT_FALSE(connection->closed());
}

TEST_F(RemoteMcpTest, RevokingTheLastAppWithNoCodeShownStopsTheLink) {
  attach(true);
  auto connection = relay->connection(0);
  ASSERT_NE(connection, nullptr);
  connection->deliver_text(std::string(kOneApp));
  EXPECT_EQ(remote_access(1), std::vector<bool>{true});
  (void)connection->sent(1);
  // A revoke is dropped while the link is not connected, so the wait for the second message above
  // has to come first.
  remote.revoke("app-1");
  bool revoked = false;
  // Starts at index 2, past the two messages already waited for.
  for (std::size_t i = 2; i < 5 && !revoked; ++i)
    revoked = connection->sent(i) == R"({"t":"revoke","id":"app-1"})";
  EXPECT_TRUE(revoked);
  EXPECT_EQ(remote.status().apps.size(), 1u) << "the list changes only with the relay's answer";
  // An empty list with no code on show leaves nothing to stay connected for, so the link stops
  // itself.
  connection->deliver_text(R"({"t":"apps","apps":[]})");
  ASSERT_TRUE(connection->wait_closed());
  EXPECT_EQ(remote_access(2), (std::vector<bool>{true, false}));
  EXPECT_FALSE(remote.status().enabled);
  EXPECT_TRUE(remote.status().apps.empty());
}

TEST_F(RemoteMcpTest, ACodeAskedForBeforeAttachWaitsForIt) {
  remote.request_code();
  // Without an attachment there are no hooks or credentials to work with, so nothing connects yet.
  EXPECT_TRUE(relay->requests().empty());
  // `start` is false: the earlier request alone makes attach start the link.
  attach(false);
  EXPECT_NE(relay->connection(0), nullptr);
}

} // namespace
} // namespace vorma::app::remote_mcp

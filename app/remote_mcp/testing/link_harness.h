// A relay link run for tests: the shared remote state with hooks that record
// every published status and every `remoteAccess` change, an in-memory
// credential store, a manual clock and a connector of the test's choosing,
// and the link's loop on a thread of its own.
//
//   LinkHarness harness(fake_relay);
//   harness.start();
//   harness.wait_status([](const RemoteStatus& s) { return s.connected; });
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "app/remote_mcp/relay_link.h"
#include "app/remote_mcp/testing/manual_clock.h"
#include "platform/credentials/testing/memory_store.h"

namespace vorma::app::remote_mcp::testing {

class LinkHarness {
public:
  explicit LinkHarness(std::shared_ptr<RelayConnector> connector,
                       RelayEndpoint relay = {false, "127.0.0.1", 9})
      : shared(std::make_shared<RemoteShared>(initial_remote_status(relay))),
        connector_(std::move(connector)), relay_(std::move(relay)) {
    shared->attach({.publish =
                        [this](const RemoteStatus& status) {
                          {
                            std::lock_guard lock(mutex_);
                            published_.push_back(status);
                          }
                          changed_.notify_all();
                        },
                    .on_remote_access =
                        [this](bool in_use) {
                          {
                            std::lock_guard lock(mutex_);
                            remote_access_.push_back(in_use);
                          }
                          changed_.notify_all();
                        }});
  }
  ~LinkHarness() { stop(); }

  // Starts the link's loop as the running link.
  void start(std::optional<std::filesystem::path> library_folder = std::nullopt) {
    token_ = *shared->claim_task_slot();
    LinkSetup setup{.credentials = store,
                    .shared = shared,
                    .connector = connector_,
                    .clock = clock,
                    .relay = relay_,
                    .library_folder = std::move(library_folder)};
    loop_ = std::thread(
        [setup = std::move(setup), token = token_] { relay_socket_loop(setup, token); });
  }
  // Cancels the link (if still running) and waits for its loop.
  void stop() {
    shared->stop_task();
    if (loop_.joinable()) loop_.join();
  }
  // Waits for the loop to end on its own.
  void join() {
    if (loop_.joinable()) loop_.join();
  }

  // Waits until a published status satisfies `wanted`; answers it.
  std::optional<RemoteStatus> wait_status(const std::function<bool(const RemoteStatus&)>& wanted) {
    std::unique_lock lock(mutex_);
    std::optional<RemoteStatus> found;
    changed_.wait_for(lock, std::chrono::seconds(10), [&] {
      for (const auto& status : published_)
        if (wanted(status)) found = status;
      return found.has_value();
    });
    return found;
  }
  std::vector<RemoteStatus> published() const {
    std::lock_guard lock(mutex_);
    return published_;
  }
  // Waits until `remoteAccess` has been recorded `count` times; answers the records.
  std::vector<bool> remote_access(std::size_t count = 0) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10),
                      [&] { return remote_access_.size() >= count; });
    return remote_access_;
  }

  std::shared_ptr<RemoteShared> shared;
  std::shared_ptr<credentials::testing::MemoryCredentialStore> store =
      std::make_shared<credentials::testing::MemoryCredentialStore>();
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();

private:
  std::shared_ptr<RelayConnector> connector_;
  RelayEndpoint relay_;
  std::stop_token token_;
  std::thread loop_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<RemoteStatus> published_;
  std::vector<bool> remote_access_;
};

} // namespace vorma::app::remote_mcp::testing

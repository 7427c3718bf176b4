// A relay connector for tests of the link: connects fail or succeed as the
// test says, each connection records what the link sends and hands the link
// the frames the test gives it. Waits on it are bounded by real time only as
// a safety net.
//
//   FakeRelay relay;
//   relay.fail_next("connection refused");
//   auto link = relay.connection(0);            // the first connection made
//   EXPECT_EQ(link->sent(0), "{\"t\":\"apps?\"}");
//   link->deliver_text(R"({"t":"code","code":"X"})");
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/remote_mcp/relay_socket.h"

namespace vorma::app::remote_mcp::testing {

inline constexpr std::chrono::seconds kSafetyNet{10};

// The test's side of one connection.
class FakeConnection {
public:
  explicit FakeConnection(FrameHandler on_frame) : on_frame_(std::move(on_frame)) {}

  void deliver(RelayFrame frame) {
    FrameHandler handler;
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      handler = on_frame_;
    }
    handler(std::move(frame));
  }
  void deliver_text(std::string text) { deliver({RelayFrame::Kind::Text, std::move(text)}); }
  void end() { deliver({RelayFrame::Kind::Ended, {}}); }

  // The `index`-th text the link sent, once it has.
  std::optional<std::string> sent(std::size_t index) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, kSafetyNet, [&] { return sent_.size() > index; }))
      return std::nullopt;
    return sent_[index];
  }
  std::vector<std::string> all_sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  bool wait_closed() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kSafetyNet, [&] { return closed_; });
  }
  bool closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }
  // Every later send fails, as a broken connection's would.
  void break_sends() {
    std::lock_guard lock(mutex_);
    sends_fail_ = true;
  }

  bool record_send(std::string_view text) {
    {
      std::lock_guard lock(mutex_);
      if (closed_ || sends_fail_) return false;
      sent_.emplace_back(text);
    }
    changed_.notify_all();
    return true;
  }
  void record_close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    changed_.notify_all();
  }

private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  FrameHandler on_frame_;
  std::vector<std::string> sent_;
  bool closed_ = false;
  bool sends_fail_ = false;
};

class FakeRelay final : public RelayConnector {
public:
  // The next `times` connects fail with `why`.
  void fail_next(std::string why, int times = 1) {
    std::lock_guard lock(mutex_);
    for (int i = 0; i < times; ++i)
      failures_.push_back(why);
  }

  Result<std::unique_ptr<RelayConnection>> connect(const RelayConnectRequest& request,
                                                   FrameHandler on_frame) override {
    std::shared_ptr<FakeConnection> connection;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
      if (!failures_.empty()) {
        std::string why = std::move(failures_.front());
        failures_.pop_front();
        changed_.notify_all();
        return fail(std::move(why));
      }
      connection = std::make_shared<FakeConnection>(std::move(on_frame));
      connections_.push_back(connection);
    }
    changed_.notify_all();
    return std::unique_ptr<RelayConnection>(std::make_unique<Handle>(connection));
  }

  // The `index`-th connection made, once it is.
  std::shared_ptr<FakeConnection> connection(std::size_t index) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, kSafetyNet, [&] { return connections_.size() > index; }))
      return nullptr;
    return connections_[index];
  }
  // Every connect asked for, failed ones too.
  std::vector<RelayConnectRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

private:
  class Handle final : public RelayConnection {
  public:
    explicit Handle(std::shared_ptr<FakeConnection> state) : state_(std::move(state)) {}
    ~Handle() override { state_->record_close(); }
    bool send_text(std::string_view text) override { return state_->record_send(text); }
    void close() override { state_->record_close(); }

  private:
    std::shared_ptr<FakeConnection> state_;
  };

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> failures_;
  std::vector<RelayConnectRequest> requests_;
  std::vector<std::shared_ptr<FakeConnection>> connections_;
};

} // namespace vorma::app::remote_mcp::testing

// An upstream for tests of remote sessions: keeps every `Msg` a session
// sends, lets a test wait for the one it expects, and refuses everything once
// closed, as an ended connection does.
//
//   auto upstream = std::make_shared<RecordingUpstream>();
//   auto reply = upstream->reply("s1", 1);   // the message with id 1 of session s1
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

#include "app/remote_mcp/up_sink.h"
#include "vorma-core/json.h"

namespace vorma::app::remote_mcp::testing {

class RecordingUpstream final : public UpSink {
public:
  bool push_up(Up message) override {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return false;
      messages_.push_back(std::get<up::Msg>(std::move(message)));
    }
    changed_.notify_all();
    return true;
  }
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  std::vector<up::Msg> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }

  // The message of `session` whose "id" is `id`, once it has come.
  std::optional<Json> reply(const std::string& session, int id,
                            std::chrono::seconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    std::optional<Json> found;
    changed_.wait_for(lock, limit, [&] {
      for (const auto& message : messages_) {
        if (message.session != session) continue;
        Json value = Json::parse(message.message, nullptr, false);
        if (value.is_object() && value.value("id", Json()) == id) found = value;
      }
      return found.has_value();
    });
    return found;
  }

private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<up::Msg> messages_;
  bool closed_ = false;
};

} // namespace vorma::app::remote_mcp::testing

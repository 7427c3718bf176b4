// Records the answers of command calls for tests: makes calls whose answers
// land here, and waits for answers that come from other threads.
//
//   Answers answers;
//   dispatch_command(app, answers.call("app_get_environment"));
//   ASSERT_TRUE(answers.wait_for(1));
//   EXPECT_EQ(answers.at(0).value, "production");
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell/invocation.h"

namespace vorma::app::testing {

class Answers {
public:
  struct Answer {
    bool ok;
    OrderedJson value;      // as the page would receive it: members in their order
    std::thread::id thread; // the thread that answered
  };

  // A responder whose answer is recorded here.
  shell::Responder responder(std::string command_name = {}) {
    return shell::Responder(
        [shared = shared_](bool ok, OrderedJson value) {
          std::lock_guard lock(shared->mutex);
          shared->answers.push_back({ok, std::move(value), std::this_thread::get_id()});
          shared->changed.notify_all();
        },
        std::move(command_name));
  }

  shell::CommandInvocation call(std::string name, Json args = Json::object(),
                                std::string window_label = "main") {
    shell::Responder answer = responder(name);
    return {std::move(name), std::move(args), std::move(window_label), std::move(answer)};
  }

  std::vector<Answer> all() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->answers;
  }
  std::size_t count() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->answers.size();
  }
  Answer at(std::size_t i) const {
    std::lock_guard lock(shared_->mutex);
    return shared_->answers.at(i);
  }
  // Whether `n` answers arrived within `limit` (a guard against a hung test,
  // not a timing expectation).
  bool wait_for(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    std::unique_lock lock(shared_->mutex);
    return shared_->changed.wait_for(lock, limit, [&] { return shared_->answers.size() >= n; });
  }

private:
  struct Shared {
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<Answer> answers;
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

} // namespace vorma::app::testing

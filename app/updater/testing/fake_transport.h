// A scripted release server for the updater's tests: each URL answers with its
// canned response (or transport error), and every request is recorded.
//
//   auto server = std::make_shared<FakeTransport>();
//   server->answer("https://r.example/latest.json", 200, manifest_json);
//   server->fail_with("https://r.example/i", "Could not resolve host");
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/updater/transport.h"

namespace vorma::app::updater::testing {

class FakeTransport final : public UpdateTransport {
public:
  struct Call {
    std::string url;
    std::string accept;
  };

  void answer(const std::string& url, long status, std::string body) {
    std::lock_guard lock(mutex_);
    answers_[url] = http::Response{.status = status, .headers = {}, .body = std::move(body)};
  }
  void fail_with(const std::string& url, std::string error) {
    std::lock_guard lock(mutex_);
    answers_[url] = fail("{}", error);
  }
  // Runs during the next request of `url`, before it is answered.
  void on_request(const std::string& url, std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    hooks_[url] = std::move(hook);
  }

  Result<http::Response> get(const std::string& url, std::string_view accept) const override {
    std::function<void()> hook;
    {
      std::lock_guard lock(mutex_);
      calls_.push_back({url, std::string(accept)});
      if (auto it = hooks_.find(url); it != hooks_.end()) hook = std::exchange(it->second, nullptr);
    }
    if (hook) hook();
    std::lock_guard lock(mutex_);
    if (auto it = answers_.find(url); it != answers_.end()) return it->second;
    return http::Response{.status = 404, .headers = {}, .body = ""};
  }

  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::size_t count(const std::string& url) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& call : calls_)
      n += call.url == url;
    return n;
  }

private:
  mutable std::mutex mutex_;
  std::map<std::string, Result<http::Response>> answers_;
  mutable std::map<std::string, std::function<void()>> hooks_;
  mutable std::vector<Call> calls_;
};

} // namespace vorma::app::updater::testing

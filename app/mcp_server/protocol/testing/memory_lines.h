// In-memory line source and sink for tests of a JSON-RPC session: push the
// client's lines, read what the server wrote back.
//
//   auto input = std::make_shared<MemoryLineSource>();
//   auto output = std::make_shared<MemoryLineSink>();
//   input->push(R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
//   input->close();
//   serve_jsonrpc(input, output, handler);
//   EXPECT_EQ(output->messages().size(), 1u);
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "app/mcp_server/protocol/jsonrpc.h"

namespace vorma::app::mcp_server::testing {

class MemoryLineSource final : public LineSource {
public:
  void push(std::string text) { push_line({std::move(text), false}); }
  void push_too_long() { push_line({{}, true}); }
  // The input ends once the lines pushed so far are read.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    changed_.notify_all();
  }

  std::optional<InboundLine> next(std::stop_token stop) override {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, stop, [&] { return !lines_.empty() || closed_; });
    if (stop.stop_requested() || lines_.empty()) return std::nullopt;
    InboundLine line = std::move(lines_.front());
    lines_.pop_front();
    return line;
  }

private:
  void push_line(InboundLine line) {
    {
      std::lock_guard lock(mutex_);
      lines_.push_back(std::move(line));
    }
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::deque<InboundLine> lines_;
  bool closed_ = false;
};

class MemoryLineSink final : public LineSink {
public:
  // Writes fail once `count` lines have been written.
  void fail_after(std::size_t count) {
    std::lock_guard lock(mutex_);
    fail_after_ = count;
  }

  bool write(std::string_view line) override {
    {
      std::lock_guard lock(mutex_);
      if (lines_.size() >= fail_after_) return false;
      lines_.emplace_back(line);
    }
    changed_.notify_all();
    return true;
  }

  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

  // Each line parsed; a line that is not JSON becomes a string value.
  std::vector<Json> messages() const {
    std::vector<Json> parsed;
    for (const auto& line : lines()) {
      Json value = Json::parse(line, nullptr, false);
      parsed.push_back(value.is_discarded() ? Json(line) : std::move(value));
    }
    return parsed;
  }

  // Waits until at least `count` lines are written; false after `timeout`.
  bool wait_for(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return lines_.size() >= count; });
  }

private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::size_t fail_after_ = static_cast<std::size_t>(-1);
};

} // namespace vorma::app::mcp_server::testing

// The two ends of a remote session's server: its input, a queue of the lines
// the relay link hands in (at most 1 MiB waiting, so the link never waits on
// a slow session), and its output, which sends each line the server writes
// upstream as a `Msg` of the session, the JSON value embedded as it is.
//
//   auto input = std::make_shared<SessionInput>();
//   auto output = std::make_shared<SessionOutput>("s1", upstream);
//   serve_jsonrpc(input, output, handler, {.stop = stop});
//   if (input->push(line) == SessionInput::Push::Overflow) close_session();
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "app/mcp_server/protocol/jsonrpc.h"
#include "app/remote_mcp/up_sink.h"

namespace vorma::app::remote_mcp {

inline constexpr std::size_t kSessionInputBytes = std::size_t{1} << 20;

class SessionInput final : public mcp_server::LineSource {
public:
  explicit SessionInput(std::size_t capacity = kSessionInputBytes) : capacity_(capacity) {}

  enum class Push { Queued, Overflow, Closed };
  // Queues one line (without its line feed, which counts towards the
  // capacity); nothing is queued when it would not fit or input has ended.
  Push push(std::string line);
  // End of input once the queued lines are read.
  void close();

  std::optional<mcp_server::InboundLine> next(std::stop_token stop) override;

private:
  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable_any arrived_;
  std::deque<std::string> lines_;
  std::size_t queued_bytes_ = 0;
  bool closed_ = false;
};

class SessionOutput final : public mcp_server::LineSink {
public:
  SessionOutput(std::string session_id, std::shared_ptr<UpSink> upstream)
      : session_id_(std::move(session_id)), upstream_(std::move(upstream)) {}

  // Sends the line upstream. A line that is not JSON is skipped; one that is
  // not UTF-8, or a connection that has ended, ends the output for good.
  bool write(std::string_view line) override;

private:
  const std::string session_id_;
  const std::shared_ptr<UpSink> upstream_;
  bool ended_ = false; // one writer at a time
};

} // namespace vorma::app::remote_mcp

// The two ends of a token's trip to the front end, for the llm:token
// benchmark: a stand-in OpenAI-compatible server on 127.0.0.1 that writes one
// server-sent event per piece when told to and notes when it wrote it, and a
// page of the loopback shell that listens on the channel as the front end's
// transport does.
//
//   FeedServer server;                      // base() + "/v1" is the profile's address
//   server.write("p1");                     // one content event, written at once
//   PageClient page(port, token, "main");
//   page.listen("llm:token");
//   nlohmann::json event = page.next();     // {"t":"event",...,"payload":{...}}
#pragma once

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/socket.h>
#include <time.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "app/http/testing/loopback_listener.h"
#include "vorma-core/log.h"

namespace vorma::bench {

using Clock = std::chrono::steady_clock;

// CPU time a clock (a thread's or the process's) has used so far.
inline std::chrono::nanoseconds cpu_time(clockid_t clock) {
  timespec now{};
  ::clock_gettime(clock, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Serves one streamed chat answer: the head at once, then a content event
// for each `write`, and the finish and "[DONE]" on `finish`.
class FeedServer {
public:
  FeedServer() = default;
  FeedServer(const FeedServer&) = delete;
  FeedServer& operator=(const FeedServer&) = delete;
  // The answer's thread waits for orders: release it before the listener joins it.
  ~FeedServer() { order({.finish = true}); }

  std::string base() const { return listener_.base(); }

  // Waits until a client's request arrived and the head is written.
  void wait_for_client() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return streaming_; });
  }

  // Writes `piece` as one event; answers the index that `written_at` takes.
  std::size_t write(std::string piece) { return order({.piece = std::move(piece)}); }
  void finish() { order({.finish = true}); }

  // When the server began writing piece `index`; nothing before it did.
  std::optional<Clock::time_point> written_at(std::size_t index) const {
    std::lock_guard lock(mutex_);
    if (index >= written_.size()) return std::nullopt;
    return written_[index];
  }

  // The CPU clock of the thread that writes the answer (valid while it streams).
  clockid_t writer_clock() const {
    std::lock_guard lock(mutex_);
    return writer_clock_;
  }

private:
  struct Order {
    std::string piece{};
    bool finish = false;
  };

  // The index the order's piece will have.
  std::size_t order(Order next) {
    std::size_t index;
    {
      std::lock_guard lock(mutex_);
      if (finished_) return pieces_ordered_;
      finished_ = next.finish;
      index = next.finish ? pieces_ordered_ : pieces_ordered_++;
      orders_.push_back(std::move(next));
    }
    changed_.notify_all();
    return index;
  }

  static std::string content_event(const std::string& piece) {
    nlohmann::json event = {{"choices", {{{"delta", {{"content", piece}}}}}}};
    return "data: " + event.dump() + "\n\n";
  }

  void handle(int connection) {
    const int on = 1;
    ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (!app::http::testing::read_request(connection)) return;
    if (!app::http::testing::send_all(connection, "HTTP/1.1 200 OK\r\nContent-Type: "
                                                  "text/event-stream\r\nConnection: close\r\n\r\n"))
      return;
    {
      std::lock_guard lock(mutex_);
      ::pthread_getcpuclockid(::pthread_self(), &writer_clock_);
      streaming_ = true;
    }
    changed_.notify_all();
    for (;;) {
      Order next;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !orders_.empty(); });
        next = std::move(orders_.front());
        orders_.pop_front();
        if (!next.finish) written_.push_back(Clock::now());
      }
      if (next.finish) {
        (void)app::http::testing::send_all(
            connection, "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"stop\"}]}\n\n"
                        "data: [DONE]\n\n");
        return;
      }
      if (!app::http::testing::send_all(connection, content_event(next.piece))) return;
    }
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Order> orders_;
  std::vector<Clock::time_point> written_;
  std::size_t pieces_ordered_ = 0;
  bool streaming_ = false;
  bool finished_ = false;
  clockid_t writer_clock_ = CLOCK_PROCESS_CPUTIME_ID;
  // Last: its threads stop before the members they use go.
  app::http::testing::LoopbackListener listener_{[this](int connection) { handle(connection); }};
};

// Keeps the page address the loopback shell logs when it starts.
class PageAddressSink final : public log::Sink {
public:
  bool enabled(log::Level, std::string_view target) const override {
    return target == "vorma_platform::shell";
  }
  void write(const log::Record& record) override {
    constexpr std::string_view kPrefix = "[shell] loopback page: ";
    if (!record.message.starts_with(kPrefix)) return;
    std::lock_guard lock(mutex_);
    address_ = std::string(record.message.substr(kPrefix.size()));
  }
  std::string address() const {
    std::lock_guard lock(mutex_);
    return address_;
  }

private:
  mutable std::mutex mutex_;
  std::string address_;
};

// One page's channel to the loopback shell, opened with the run's token and
// the server's own origin as the front end opens it.
class PageClient {
public:
  // `address` is the logged "http://127.0.0.1:PORT/?token=…".
  PageClient(const std::string& address, const std::string& label) {
    namespace beast = boost::beast;
    namespace websocket = beast::websocket;
    const std::string prefix = "http://127.0.0.1:";
    const auto slash = address.find('/', prefix.size());
    const auto token_at = address.find("token=");
    if (!address.starts_with(prefix) || slash == std::string::npos || token_at == std::string::npos)
      throw std::runtime_error("unexpected page address: " + address);
    const auto port = static_cast<unsigned short>(std::stoi(address.substr(prefix.size())));
    const std::string origin = address.substr(0, slash);
    const std::string cookie = fmt::format("vorma_token_{}={}", port, address.substr(token_at + 6));
    ws_.next_layer().connect({boost::asio::ip::make_address("127.0.0.1"), port});
    ws_.next_layer().set_option(boost::asio::ip::tcp::no_delay(true));
    ws_.set_option(websocket::stream_base::decorator([origin, cookie](websocket::request_type& r) {
      r.set(beast::http::field::origin, origin);
      r.set(beast::http::field::cookie, cookie);
    }));
    ws_.handshake(fmt::format("127.0.0.1:{}", port), "/ipc?label=" + label);
  }

  // Subscribes to `event` and waits for the shell's answer.
  void listen(const std::string& event) {
    const nlohmann::json message = {{"t", "listen"}, {"id", 1}, {"event", event}};
    ws_.write(boost::asio::buffer(message.dump()));
    if (next().value("t", "") != "listening")
      throw std::runtime_error("the shell did not take the listener");
  }

  // The next message the page receives.
  nlohmann::json next() {
    buffer_.clear();
    ws_.read(buffer_);
    return nlohmann::json::parse(boost::beast::buffers_to_string(buffer_.data()));
  }

  void close() {
    boost::beast::error_code ignored;
    ws_.close(boost::beast::websocket::close_code::normal, ignored);
  }

private:
  boost::asio::io_context io_;
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_{io_};
  boost::beast::flat_buffer buffer_;
};

} // namespace vorma::bench

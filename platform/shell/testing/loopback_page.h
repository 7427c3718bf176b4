// A page of the loopback shell as tests open it: the shell run on its own UI
// thread, the page address it logs, and a WebSocket client speaking the
// channel protocol (invoke, listen, events) the way the front end does.
//
//   LoopbackRun run(std::move(shell));
//   run.start();
//   auto page = run.page("main");
//   page->listen("engine:event", 1);
//   Json event = page->read();            // {"t":"event","listener":..,"payload":..}
#pragma once

#include <sys/socket.h>
#include <sys/time.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/shell/loopback/http_server.h"
#include "platform/shell/shell.h"
#include "vorma-core/log.h"

namespace vorma::shell::testing {

namespace page_net {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
} // namespace page_net

// Keeps the page and window addresses that the shell logs, and hands every
// record on to `next` when one is given (the sink the test replaced).
class AddressSink final : public log::Sink {
public:
  explicit AddressSink(std::shared_ptr<log::Sink> next_sink = nullptr)
      : next(std::move(next_sink)) {}
  bool enabled(log::Level, std::string_view) const override { return true; }
  void write(const log::Record& record) override {
    if (next) next->write(record);
    constexpr std::string_view kPrefix = "[shell] loopback page: ";
    constexpr std::string_view kWindow = "[shell] loopback window ";
    if (record.target != "vorma_platform::shell") return;
    std::lock_guard lock(mutex);
    if (record.message.starts_with(kPrefix))
      pages.emplace_back(record.message.substr(kPrefix.size()));
    if (record.message.starts_with(kWindow))
      windows.emplace_back(record.message.substr(kWindow.size()));
  }
  std::mutex mutex;
  std::vector<std::string> pages;
  std::vector<std::string> windows; // "label: address" of each window made
  std::shared_ptr<log::Sink> next;
};

// A safety net so that a missing answer fails the test instead of hanging it.
inline void set_receive_timeout(page_net::tcp::socket& socket, int seconds = 10) {
  timeval tv{seconds, 0};
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

// One page's channel, as the front end's transport opens it.
class PageClient {
public:
  using Json = nlohmann::json;

  // Empty `origin` or `cookie` leave the header out.
  page_net::beast::error_code open(std::uint16_t port, const std::string& target,
                                   const std::string& origin, const std::string& cookie) {
    using namespace page_net;
    beast::error_code ec;
    ws_.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
    if (ec) return ec;
    set_receive_timeout(ws_.next_layer());
    ws_.set_option(websocket::stream_base::decorator([origin, cookie](websocket::request_type& r) {
      if (!origin.empty()) r.set(http::field::origin, origin);
      if (!cookie.empty()) r.set(http::field::cookie, cookie);
    }));
    ws_.handshake(refusal_, fmt::format("127.0.0.1:{}", port), target, ec);
    return ec;
  }
  unsigned refusal_status() const { return refusal_.result_int(); }

  void send(const Json& message) { ws_.write(page_net::asio::buffer(message.dump())); }

  Json read() {
    const std::string text = read_text();
    return text.empty() ? Json() : Json::parse(text);
  }

  // The next message as the page receives it; empty after an error.
  std::string read_text() {
    page_net::beast::flat_buffer buffer;
    page_net::beast::error_code ec;
    ws_.read(buffer, ec);
    if (ec) {
      last_error = ec;
      return {};
    }
    return page_net::beast::buffers_to_string(buffer.data());
  }

  std::uint64_t listen(const std::string& event, int id) {
    send({{"t", "listen"}, {"id", id}, {"event", event}});
    const Json reply = read();
    EXPECT_EQ(reply.value("t", ""), "listening");
    return reply.value("listener", std::uint64_t{0});
  }

  page_net::beast::error_code last_error;

private:
  page_net::asio::io_context io_;
  page_net::websocket::stream<page_net::tcp::socket> ws_{io_};
  page_net::websocket::response_type refusal_;
};

// The shell tells its page address once the main window exists: a run that
// waits for the address makes that window after its own start-up.
inline void make_main_window_unless_made(Shell& shell) {
  if (shell.window("main")) return;
  WindowOptions main;
  main.label = "main";
  EXPECT_TRUE(shell.create_window(main));
}

// Runs a loopback shell on its own UI thread and opens pages of it. Install
// `sink` as the log sink before the shell starts so its address is seen.
class LoopbackRun {
public:
  explicit LoopbackRun(Shell& shell, std::shared_ptr<AddressSink> sink)
      : shell_(shell), sink_(std::move(sink)) {}
  ~LoopbackRun() { stop(); }

  // `on_ready` runs on the UI thread first; the main window is made after it
  // unless it made one, since the shell tells its address only then.
  void start(std::function<void()> on_ready = {}) {
    auto started = ready_.get_future();
    ui_thread_ = std::thread([this, on_ready] {
      exit_code = shell_.run([&] {
        if (on_ready) on_ready();
        make_main_window_unless_made(shell_);
        ready_.set_value();
      });
    });
    started.wait();
    std::lock_guard lock(sink_->mutex);
    ASSERT_EQ(sink_->pages.size(), 1u);
    page_address = sink_->pages[0];
    const std::string prefix = "http://127.0.0.1:";
    ASSERT_TRUE(page_address.starts_with(prefix)) << page_address;
    const std::size_t slash = page_address.find('/', prefix.size());
    port = static_cast<std::uint16_t>(std::stoi(page_address.substr(prefix.size(), slash)));
    token = page_address.substr(page_address.find("token=") + 6);
    origin = page_address.substr(0, slash);
  }

  void stop(int code = 0) {
    if (!ui_thread_.joinable()) return;
    shell_.exit(code);
    ui_thread_.join();
  }

  std::string cookie() const { return token_cookie_name(port) + "=" + token; }

  // A connected page of window `label`.
  std::unique_ptr<PageClient> page(const std::string& label) {
    auto client = std::make_unique<PageClient>();
    const auto ec = client->open(port, "/ipc?label=" + label, origin, cookie());
    EXPECT_FALSE(ec) << ec.message();
    return client;
  }

  std::atomic<int> exit_code{-1};
  std::string page_address, token, origin;
  std::uint16_t port = 0;

private:
  Shell& shell_;
  std::shared_ptr<AddressSink> sink_;
  std::promise<void> ready_;
  std::thread ui_thread_;
};

} // namespace vorma::shell::testing

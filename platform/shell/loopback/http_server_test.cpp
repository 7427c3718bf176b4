// The loopback server's limits. Any local process can reach it, token or not,
// so a request that is too large, too slow or a message that is too big must
// cost it a refusal, never its memory or a connection held for ever.
#include "platform/shell/loopback/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/core.h>
#include <gtest/gtest.h>

namespace vorma::shell {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// A plain TCP connection, so that a test sends exactly the bytes it means to.
class RawConnection {
public:
  explicit RawConnection(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    // A safety net: a server that never answers fails the test instead of hanging it.
    timeval tv{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  }
  ~RawConnection() { ::close(fd_); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return connected_; }

  // False once the server has closed its end.
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) continue;
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

  struct Ending {
    std::string received;
    bool closed = false; // by the server; false when the safety net ran out
  };

  // Reads until the server closes the connection.
  Ending read_to_close() {
    Ending ending;
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
      if (got > 0) {
        ending.received.append(buffer, static_cast<std::size_t>(got));
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      ending.closed = got == 0 || errno == ECONNRESET;
      return ending;
    }
  }

  // One reply on a connection that stays open: its header and Content-Length body.
  std::string read_reply() {
    std::string reply;
    char buffer[4096];
    std::size_t end = std::string::npos;
    std::size_t length = 0;
    for (;;) {
      if (end == std::string::npos && (end = reply.find("\r\n\r\n")) != std::string::npos) {
        const std::size_t field = reply.find("Content-Length: ");
        if (field < end) length = std::stoul(reply.substr(field + 16));
      }
      if (end != std::string::npos && reply.size() >= end + 4 + length) return reply;
      const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return reply;
      reply.append(buffer, static_cast<std::size_t>(got));
    }
  }

  // Whether the server closed the connection within `within`, without reading.
  bool closed_by_server(std::chrono::milliseconds within) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(within.count())) <= 0) return false;
    char byte;
    const ssize_t got = ::recv(fd_, &byte, 1, MSG_DONTWAIT);
    return got == 0 || (got < 0 && errno == ECONNRESET);
  }

private:
  int fd_ = -1;
  bool connected_ = false;
};

// The status code of an HTTP reply's first line, or 0.
unsigned status_of(const std::string& reply) {
  if (!reply.starts_with("HTTP/1.1 ") || reply.size() < 12) return 0;
  return static_cast<unsigned>(std::stoi(reply.substr(9, 3)));
}

// A server without assets, its hooks recording what pages send.
class LoopbackServerLimits : public ::testing::Test {
protected:
  void start(LoopbackServerConfig config = {}) {
    LoopbackServerHooks hooks;
    hooks.window_exists = [](std::string_view label) { return label == "main"; };
    hooks.message = [this](const std::shared_ptr<PageSocket>&, std::string text) {
      std::lock_guard lock(mutex_);
      messages_.push_back(std::move(text));
      changed_.notify_all();
    };
    hooks.closed = [this](const std::shared_ptr<PageSocket>&) {
      std::lock_guard lock(mutex_);
      closed_ = true;
      changed_.notify_all();
    };
    auto server = LoopbackServer::start(std::move(config), std::move(hooks));
    ASSERT_TRUE(server) << server.error().message;
    server_ = std::move(*server);
  }

  // The start of a request the server answers, once complete, with 404 (a GET:
  // it serves no assets) or 405 (a POST) and then closes.
  std::string request_start(const char* method = "GET") const {
    return fmt::format(
        "{} /missing.js?token={} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nConnection: close\r\n", method,
        server_->token(), server_->port());
  }

  std::unique_ptr<LoopbackServer> server_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> messages_;
  bool closed_ = false;
};

TEST_F(LoopbackServerLimits, AnOversizedHeaderOrBodyIsAnsweredWith413) {
  start();
  const std::string big_header(17 * 1024, 'a');
  const std::string fitting_header(15 * 1024, 'a');
  const std::string fitting_body(64 * 1024, 'b');
  std::string many_fields;
  for (int i = 0; i < 400; ++i)
    many_fields += fmt::format("X-Field-{}: {}\r\n", i, std::string(40, 'f'));
  std::string chunked_body;
  for (int i = 0; i < 80; ++i)
    chunked_body += "400\r\n" + std::string(1024, 'c') + "\r\n"; // 80 chunks of 1 KiB
  chunked_body += "0\r\n\r\n";
  struct Case {
    const char* name;
    std::string head; // the rest of the header
    std::string body;
    const char* method;
    unsigned status;
  };
  const Case cases[] = {
      {"a header that fits", "X-Pad: " + fitting_header + "\r\n\r\n", "", "GET", 404},
      {"a header over 16 KiB", "X-Pad: " + big_header + "\r\n\r\n", "", "GET", 413},
      {"many fields over 16 KiB", many_fields + "\r\n", "", "GET", 413},
      {"a body that fits", "Content-Length: 65536\r\n\r\n", fitting_body, "POST", 405},
      {"a declared body over 64 KiB", "Content-Length: 65537\r\n\r\n", "", "POST", 413},
      {"a huge declared body", "Content-Length: 1099511627776\r\n\r\n", "", "POST", 413},
      {"a chunked body over 64 KiB", "Transfer-Encoding: chunked\r\n\r\n", chunked_body, "POST",
       413},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection connection(server_->port());
    ASSERT_TRUE(connection.connected());
    connection.send(request_start(c.method) + c.head + c.body);
    const auto ending = connection.read_to_close();
    EXPECT_TRUE(ending.closed);
    EXPECT_EQ(status_of(ending.received), c.status) << ending.received.substr(0, 80);
  }
}

TEST_F(LoopbackServerLimits, AConnectionWhoseRequestDoesNotArriveInTimeIsClosed) {
  LoopbackServerConfig config;
  config.request_timeout = 300ms;
  start(std::move(config));
  // The safety net is far beyond the time-out: reaching it means none was applied.
  static constexpr auto kSafetyNet = 10s;
  struct Case {
    const char* name;
    std::function<bool(RawConnection&)> closed; // sends and tells whether the server closed
  };
  const Case cases[] = {
      {"nothing sent", [](RawConnection& c) { return c.closed_by_server(kSafetyNet); }},
      {"a request line and no more",
       [this](RawConnection& c) {
         c.send(request_start());
         return c.closed_by_server(kSafetyNet);
       }},
      {"a header sent a byte at a time",
       [this](RawConnection& c) {
         // Every byte arrives well within the time-out; the request as a whole does not.
         c.send(request_start());
         for (auto waited = 0ms; waited < kSafetyNet; waited += 50ms) {
           c.send("X");
           if (c.closed_by_server(50ms)) return true;
         }
         return false;
       }},
      {"idle after a reply on a kept connection",
       [this](RawConnection& c) {
         c.send(
             fmt::format("GET /missing.js?token={} HTTP/1.1\r\nHost: x\r\n\r\n", server_->token()));
         EXPECT_EQ(status_of(c.read_reply()), 404u);
         return c.closed_by_server(kSafetyNet);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection connection(server_->port());
    ASSERT_TRUE(connection.connected());
    EXPECT_TRUE(c.closed(connection));
  }
}

// One page's channel socket, as the front end opens it.
class PageClient {
public:
  beast::error_code open(const LoopbackServer& server) {
    beast::error_code ec;
    ws_.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server.port()), ec);
    if (ec) return ec;
    ws_.set_option(
        websocket::stream_base::decorator([origin = server.origin()](websocket::request_type& r) {
          r.set(http::field::origin, origin);
        }));
    ws_.handshake(fmt::format("127.0.0.1:{}", server.port()),
                  "/ipc?label=main&token=" + server.token(), ec);
    return ec;
  }
  websocket::stream<tcp::socket>& ws() { return ws_; }
  // A safety net before a blocking read (the socket library waits out SO_RCVTIMEO).
  bool readable_within(std::chrono::milliseconds wait) {
    pollfd p{ws_.next_layer().native_handle(), POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(wait.count())) > 0;
  }

private:
  asio::io_context io_;
  websocket::stream<tcp::socket> ws_{io_};
};

TEST_F(LoopbackServerLimits, AMessageOverTheLimitClosesItsPageAsTooBig) {
  LoopbackServerConfig config;
  config.max_message_bytes = 1024;
  start(std::move(config));
  struct Case {
    const char* name;
    std::size_t bytes;
    std::size_t frame_bytes; // 0: the message in one frame
    bool delivered;
  };
  const Case cases[] = {
      {"at the limit", 1024, 0, true},   {"at the limit in fragments", 1024, 100, true},
      {"one byte over", 1025, 0, false}, {"over in fragments each within it", 4096, 256, false},
      {"far over", 1 << 20, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard lock(mutex_);
      messages_.clear();
      closed_ = false;
    }
    PageClient page;
    ASSERT_FALSE(page.open(*server_));
    page.ws().text(true);
    if (c.frame_bytes != 0) {
      page.ws().auto_fragment(true);
      page.ws().write_buffer_bytes(c.frame_bytes);
    }
    const std::string message(c.bytes, 'm');
    beast::error_code ec;
    page.ws().write(asio::buffer(message), ec);
    if (c.delivered) {
      ASSERT_FALSE(ec) << ec.message();
      std::unique_lock lock(mutex_);
      ASSERT_TRUE(changed_.wait_for(lock, 10s, [&] { return !messages_.empty(); }));
      EXPECT_EQ(messages_.front().size(), c.bytes);
      continue;
    }
    // The socket ends; a page that got its whole message out hears why (a page
    // cut off in mid-message may not), and the message never reaches the program.
    const beast::error_code wrote = ec;
    ASSERT_TRUE(page.readable_within(10s)) << "the server neither closed nor answered";
    beast::flat_buffer buffer;
    page.ws().read(buffer, ec);
    EXPECT_TRUE(ec) << "the page's socket stayed open";
    if (!wrote) {
      EXPECT_EQ(page.ws().reason().code, websocket::close_code::too_big);
    }
    std::unique_lock lock(mutex_);
    ASSERT_TRUE(changed_.wait_for(lock, 10s, [&] { return closed_; }));
    EXPECT_TRUE(messages_.empty());
  }
}

} // namespace
} // namespace vorma::shell

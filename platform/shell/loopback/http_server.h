// The loopback shell's HTTP and WebSocket server on 127.0.0.1: it serves the
// embedded front end to pages that show the run's token, upgrades `/ipc` to a
// WebSocket per page and hands that page's text messages to its owner.
//
//   auto server = LoopbackServer::start(std::move(config), std::move(hooks));
//   log::info(target, "page: {}/?token={}", (*server)->origin(), (*server)->token());
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/channel.h"
#include "platform/shell/shell.h"
#include "vorma-core/error.h"

namespace vorma::shell {

// One page's WebSocket. `send` never waits: messages queue and go out on the
// server's thread; a page that lets too many pile up is disconnected.
class PageSocket : public PageConnection {
public:
  // Closes the socket politely; messages still queued are dropped.
  virtual void close() = 0;
};

class MediaScope;

// The cookie that carries the token of the server on `port`: "vorma_token_PORT".
// Cookies are kept per host, not per port, so each run names its own and two
// runs' pages in one browser keep each their own token.
std::string token_cookie_name(std::uint16_t port);

struct LoopbackServerConfig {
  const AssetTable* assets = nullptr;
  // Files served at the media route; none without it.
  std::shared_ptr<const MediaScope> media;
  std::function<std::string(const ShellOrigins&)> content_security_policy;
  std::size_t max_message_bytes = 16 * 1024 * 1024;
  // How long one request may take to arrive, and an idle connection to stay open.
  std::chrono::milliseconds request_timeout = std::chrono::seconds(60);
  // Messages a page may leave unread before it is disconnected.
  std::size_t max_queued_messages = 4096;
};

// A request for a route the shell serves itself, once the token and the
// Origin have been checked.
struct RouteRequest {
  std::string_view method; // "GET", "HEAD", "POST", …
  std::string_view path;   // decoded
  std::string_view query;  // as sent
  std::string_view body;
  // Whether it named an Origin (ours, then): browsers send one with every
  // request that is not a GET or HEAD, so a route that changes state asks for it.
  bool has_origin = false;
};

struct RouteReply {
  unsigned status = 200;
  std::string content_type;
  std::string body;
  // Sent as the Content-Security-Policy header when not empty.
  std::string content_security_policy;
};

// Called on the server's thread.
struct LoopbackServerHooks {
  // Whether a page may attach to the window with this label.
  std::function<bool(std::string_view label)> window_exists;
  // A page document was sent for the window with this label (the query's
  // `label`, else "main"): a load of that window's page begins.
  std::function<void(std::string_view label)> page_served;
  std::function<void(const std::shared_ptr<PageSocket>& page)> opened;
  std::function<void(const std::shared_ptr<PageSocket>& page, std::string text)> message;
  // Once per opened page, when its socket has gone.
  std::function<void(const std::shared_ptr<PageSocket>& page)> closed;
  // Answers the shell's own routes before the asset table is asked; nothing
  // for a path it does not serve. It must not block: it runs on the server's
  // one thread.
  std::function<std::optional<RouteReply>(const RouteRequest& request)> route;
};

class LoopbackServer {
public:
  // Listens on 127.0.0.1 at a port the system picks and starts the server's thread.
  static Result<std::unique_ptr<LoopbackServer>> start(LoopbackServerConfig config,
                                                       LoopbackServerHooks hooks);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::uint16_t port() const;
  // The run's secret: 32 lower-case hex digits.
  const std::string& token() const;
  // "http://127.0.0.1:PORT"
  const std::string& origin() const;
  // token_cookie_name(port())
  const std::string& cookie_name() const;

  // Stops serving and joins the server's thread; pages' sockets drop their
  // messages from then on. No hook runs after it returns. Idempotent.
  void stop();

private:
  struct Impl;
  explicit LoopbackServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

} // namespace vorma::shell

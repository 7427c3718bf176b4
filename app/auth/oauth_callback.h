// The loopback redirect server of one sign-in: GET (and HEAD) "/callback" on
// 127.0.0.1, the three callback pages, and the handles through which the
// sign-in answers the waiting browser page and stops the server.
//
//   auto server = start_callback_server(io, expected_state);   // port 0: the system's pick
//   CallbackMsg msg = server->outcome.get();                    // the first with its state
//   std::get<callback::Code>(msg).done.succeed();               // the page shows "Connected."
//   server->stop = {};                                          // graceful shutdown
#pragma once

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "vorma-core/error.h"

namespace boost::asio {
class io_context;
}

namespace vorma::app::auth {

// The constant pages (728, 722 and 710 bytes).
extern const std::string_view kConnectedPage;
extern const std::string_view kSignedInPage;
extern const std::string_view kErrorPageTemplate;

// `"&'<>` escaped; every other character copied.
std::string escape_html(std::string_view text);
// The error page with the escaped message, or "Return to vorma to see what
// went wrong." when there is none (an empty message gives an empty paragraph).
std::string render_error_page(const std::optional<std::string>& message);

struct PageSlot;

// The answer to the browser page that delivered the code; until it is given
// the page's request stays open (at most 90 s). Dropping it unanswered shows
// the generic failure page. Move-only; answering twice is a no-op.
class PageResponder {
public:
  PageResponder() = default;
  explicit PageResponder(std::shared_ptr<PageSlot> slot) : slot_(std::move(slot)) {}
  PageResponder(PageResponder&&) noexcept = default;
  PageResponder& operator=(PageResponder&&) noexcept;
  ~PageResponder();

  void succeed();
  void fail(std::string message);

private:
  std::shared_ptr<PageSlot> slot_;
};

struct ServerHandle;

// Keeps the loopback server running; resetting or dropping it starts the
// graceful shutdown (a request being answered finishes; idle connections
// close). Off the server's own threads the drop returns once the listener is
// closed. Move-only; it and every `PageResponder` go before the io_context.
class ServerStop {
public:
  ServerStop() = default;
  explicit ServerStop(std::shared_ptr<ServerHandle> handle) : handle_(std::move(handle)) {}
  ServerStop(ServerStop&&) noexcept = default;
  ServerStop& operator=(ServerStop&&) noexcept;
  ~ServerStop();

private:
  std::shared_ptr<ServerHandle> handle_;
};

namespace callback {
struct Code {
  std::string code;
  PageResponder done;
};
struct Error {
  std::string message;
};
struct StateMismatch {};
} // namespace callback

// What the first /callback with the sign-in's state tells the waiting sign-in;
// later ones tell nothing, and one with another state or none is answered
// 400 "Unknown sign-in state" without telling it.
using CallbackMsg = std::variant<callback::Code, callback::Error, callback::StateMismatch>;

struct CallbackServer {
  std::uint16_t port = 0;
  // Set once, by the first /callback request with the sign-in's state;
  // broken when the server ends first.
  std::future<CallbackMsg> outcome;
  ServerStop stop;
};

// How long a code's page waits for the sign-in's answer before it shows
// `kSignedInPage`.
inline constexpr std::chrono::seconds kPageAnswerWait{90};

// Binds 127.0.0.1:0 and serves on `io` until `stop` goes. The error is the
// system's text (the sign-in words it as a bind failure).
Result<CallbackServer>
start_callback_server(boost::asio::io_context& io, std::string expected_state,
                      std::chrono::milliseconds answer_wait = kPageAnswerWait);

} // namespace vorma::app::auth

// The /callback steps without the HTTP server around them: reading the
// redirect's query, telling the waiting sign-in (the first request only) and
// choosing the page, at once or when the sign-in answers.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/auth/oauth_callback.h"
#include "vorma-core/error.h"

namespace vorma::app::auth {

// Where the page of one /callback request is decided: the sign-in's answer
// through its `PageResponder`, or the server's time-out. The first page
// settles it; later ones are dropped.
struct PageSlot {
  explicit PageSlot(std::function<void(std::string page)> deliver) : deliver_(std::move(deliver)) {}
  void settle(std::string page);

private:
  std::mutex mutex_;
  std::function<void(std::string page)> deliver_; // empty once settled
};

namespace internal {

// The redirect's four parameters; others are ignored.
struct CallbackQuery {
  std::optional<std::string> code;
  std::optional<std::string> state;
  std::optional<std::string> error;
  std::optional<std::string> error_description;
};

// The query string's parameters; one of the four given twice is an error
// that names it ("duplicate field `code`").
Result<CallbackQuery> decode_callback_query(std::string_view query);

// Whether the redirect carries the sign-in's own state: only such a request
// may settle the sign-in (with its code or its error); any other page or
// program on this machine could send the rest.
bool is_own_callback(const CallbackQuery& query, std::string_view expected_state);

// The channel to the waiting sign-in, taken by the first message.
class OutcomeSlot {
public:
  explicit OutcomeSlot(std::promise<CallbackMsg> sender) : sender_(std::move(sender)) {}
  // Sends `message` if no message went before and the slot is open; else the
  // message is dropped (and with it a code's responder).
  void deliver(CallbackMsg message);
  // Breaks the channel of a sign-in still waiting.
  void close();

private:
  std::mutex mutex_;
  std::optional<std::promise<CallbackMsg>> sender_;
};

// One /callback request. `reply` gets the page exactly once: at once for an
// error or a mismatch, else when the returned slot settles (the caller
// settles it with `kSignedInPage` when the wait for the sign-in runs out).
std::shared_ptr<PageSlot> handle_oauth_callback(OutcomeSlot& outcome,
                                                std::string_view expected_state,
                                                const CallbackQuery& query,
                                                std::function<void(std::string page)> reply);

} // namespace internal
} // namespace vorma::app::auth

// Reading a mailbox answer within a size limit: an answer that declares a
// length above the limit is refused before any of it is read, at most one
// byte past the limit is ever kept, and exactly the limit is accepted.
// Error answers (outside 200..299) are read within 1 MiB, whatever the call.
//
//   // its error e.g. "response too large"
//   VORMA_ASSIGN_OR_RETURN(auto answer, read_answer(client, request, kMessageLimit));
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/http/http_client.h"
#include "app/sync/mailbox/mailbox.h"

namespace vorma::app::sync {

// The limit of every answer but a whole message, and of every error answer.
inline constexpr std::uint64_t kAnswerLimit = 1'048'576;
// The largest sealed envelope a desktop fetches.
inline constexpr std::uint64_t kMessageLimit = 95'420'416;

inline bool is_success_status(long status) { return status >= 200 && status <= 299; }

// Collects one answer body within `limit` bytes as it streams in.
class LimitedBody {
public:
  explicit LimitedBody(std::uint64_t limit) : limit_(limit) {}
  // False when the declared length alone is over the limit.
  bool accept_declared(std::optional<std::uint64_t> declared_length);
  // False once more than the limit has arrived; the rest is not kept.
  bool append(std::string_view chunk);
  bool too_large() const { return too_large_; }
  std::string take() { return std::move(bytes_); }

private:
  std::uint64_t limit_;
  std::string bytes_;
  bool too_large_ = false;
};

// A whole answer: the status line's code, the headers and the body.
struct MailboxAnswer {
  long status = 0;
  std::vector<http::Header> headers;
  std::string body;
};

// Sends `request` and reads its answer: a 2xx body within `success_limit`,
// any other within `kAnswerLimit`. Transport failures and bodies over the
// limit are `Other` errors; an error status is an answer like any other.
MailboxResult<MailboxAnswer> read_answer(const http::HttpClient& client,
                                         const http::Request& request, std::uint64_t success_limit);

// A refused request as the server explained it, with the server's clock
// when it gave one.
struct Refusal {
  MailboxError error;
  std::optional<std::int64_t> server_ms{};
};

// The error of an answer outside 200..299: the code and tip epoch of its
// JSON error body, else code "http_" and the status.
Refusal parse_error_body(long status, std::string_view body);

} // namespace vorma::app::sync

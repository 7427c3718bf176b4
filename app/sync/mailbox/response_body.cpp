/*
 * Streams an answer into a size-capped buffer and sorts the outcome into an answer or an error.
 * The head handler picks the cap from the status and creates the buffer, and the chunk handler
 * then fills it; either returns false once the cap is passed. After the transfer, a transport
 * error is reported first, then an oversized body, then a missing head.
 */
#include "app/sync/mailbox/response_body.h"

#include <fmt/core.h>

#include "vorma-sync-core/pairing/error_body.h"

namespace vorma::app::sync {

namespace {
constexpr std::string_view kTooLarge = "response too large";
}

bool LimitedBody::accept_declared(std::optional<std::uint64_t> declared_length) {
  // An answer without a declared length passes here and is held to the limit by append alone.
  if (declared_length && *declared_length > limit_) too_large_ = true;
  return !too_large_;
}

bool LimitedBody::append(std::string_view chunk) {
  // Keep at most limit + 1 bytes: one byte past the limit is proof enough.
  const std::uint64_t room = limit_ + 1 - bytes_.size();
  // With a limit of 10 and 8 bytes held, room is 3: a 5-byte chunk is cut to 3, and 11 bytes mark
  // the body too large.
  if (chunk.size() > room) chunk = chunk.substr(0, static_cast<std::size_t>(room));
  bytes_.append(chunk);
  if (bytes_.size() > limit_) too_large_ = true;
  return !too_large_;
}

MailboxResult<MailboxAnswer> read_answer(const http::HttpClient& client,
                                         const http::Request& request,
                                         std::uint64_t success_limit) {
  MailboxAnswer answer;
  // Stays empty until a head arrives, which is also how an answer without one is noticed below.
  std::optional<LimitedBody> body;
  http::StreamHandler handler;
  handler.on_head = [&](const http::ResponseHead& head) {
    answer.status = head.status;
    answer.headers = head.headers;
    body.emplace(is_success_status(head.status) ? success_limit : kAnswerLimit);
    return body->accept_declared(head.content_length);
  };
  handler.on_chunk = [&](std::string_view chunk) { return body->append(chunk); };

  auto ended = client.stream(request, handler);
  if (!ended) return std::unexpected(MailboxError::other(std::move(ended.error().message)));
  if (body && body->too_large())
    return std::unexpected(MailboxError::other(std::string(kTooLarge)));
  if (!body) return std::unexpected(MailboxError::other("no answer"));
  answer.body = body->take();
  return answer;
}

Refusal parse_error_body(long status, std::string_view body) {
  const auto code = static_cast<std::uint16_t>(status);
  auto decoded = vorma::sync::decode_error_body(body);
  // A body that does not decode still yields a usable code, such as "http_503", but no tip epoch
  // or server time.
  if (!decoded) return {.error = MailboxError::server(code, fmt::format("http_{}", status))};
  return {.error = MailboxError::server(code, std::move(decoded->error), decoded->tip_epoch),
          .server_ms = decoded->server_ms};
}

} // namespace vorma::app::sync

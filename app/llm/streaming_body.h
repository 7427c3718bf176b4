// The HTTP leg the two wire forms share: send one request, then hand each
// complete line of a successful body over while watching the caller's
// cancel flag and an optional deadline; a failed status's body is read whole.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/http/http_client.h"

namespace vorma::app::llm {

class CancelWatch;

struct BodyReader {
  // Each trimmed, non-empty line of a 2xx body; false stops the read.
  std::function<bool(std::string_view line)> on_line;
  // Once set, the read stops when it passes.
  std::optional<std::chrono::steady_clock::time_point> deadline;
};

struct BodyEnd {
  enum class Kind {
    SendFailed,     // no answer: `failure` and `message`
    FailedStatus,   // `status` outside 2xx, `body` its text ("unknown" when unreadable)
    ReadError,      // a 2xx body broke off: `message`
    Complete,       // the body ended
    Stopped,        // `on_line` said stop
    Cancelled,      // the cancel watch turned true
    DeadlinePassed, // `deadline` passed
  };
  Kind kind = Kind::Complete;
  http::TransferFailure failure = http::TransferFailure::Other;
  std::string message;
  long status = 0;
  std::string body;
};

BodyEnd read_body(const http::HttpClient& client, const http::Request& request,
                  const CancelWatch* cancel, BodyReader& reader);

} // namespace vorma::app::llm

// The HTTP leg the two wire forms share: send one request, then hand each
// line of a successful body over while watching the caller's cancel flag and
// an optional deadline; a failed status's body is read whole, and so is an
// application/json body when the reader asks for that.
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
  // Each trimmed line of a 2xx body, a blank one as empty, the last one
  // also without its line end; false stops the read.
  std::function<bool(std::string_view line)> on_line;
  // An answer whose Content-Type is application/json is no stream: it is
  // read whole into `BodyEnd::body`, and `on_line` is not called.
  bool whole_json = false;
  // Once set, the read stops when it passes.
  std::optional<std::chrono::steady_clock::time_point> deadline;
};

struct BodyEnd {
  enum class Kind {
    SendFailed,     // no answer: `failure` and `message`
    FailedStatus,   // `status` outside 2xx, `body` its text ("unknown" when unreadable)
    ReadError,      // a 2xx body broke off: `message`
    Complete,       // the body ended
    WholeJson,      // a whole application/json body is in `body` (`whole_json`)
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

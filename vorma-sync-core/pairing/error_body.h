// The JSON body of the mailbox server's error answers: its error code, the
// newest roster epoch it holds, and its clock, which a request signer adopts
// as an offset when the server refused a stale or replayed request.
//
//   SyncResult<ErrorBody> body = decode_error_body(answer_text);
//   if (body && body->server_ms) offset = *body->server_ms - now;
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vorma-sync-core/error.h"

namespace vorma::sync {

struct ErrorBody {
  std::string error; // the server's error code, e.g. "stale_timestamp"
  std::optional<std::uint64_t> tip_epoch;
  // Unix milliseconds; signed, so a server clock before 1970 still reads.
  std::optional<std::int64_t> server_ms;
  friend bool operator==(const ErrorBody&, const ErrorBody&) = default;
};

// {"error":…,"tip_epoch":…,"server_ms":…}, an absent value as null.
std::string encode_error_body(const ErrorBody& body);

// A JSON object with "error" a string; "tip_epoch" an unsigned and
// "server_ms" a signed 64-bit integer, each null or absent for none. Other
// keys are ignored; a known key given twice, a missing "error", a value of
// another type or out of range is Codec with the reader's reason.
SyncResult<ErrorBody> decode_error_body(std::string_view text);

} // namespace vorma::sync

/*
 * Builds the header values that tie a request to this device. The request's fields are joined into
 * one text, the device's signing key signs it under the request label, and the timestamp and nonce
 * go into the headers in the same decimal and hex forms the text uses. The two clock helpers clamp
 * at the ends of the range instead of wrapping.
 */
#include "app/sync/mailbox/request_signing.h"

#include <limits>

#include <fmt/core.h>

#include "vorma-core/base64.h"
#include "vorma-sync-core/hex.h"
#include "vorma-sync-core/signature.h"

namespace vorma::app::sync {

std::string canonical_request_text(const RequestToSign& request) {
  return fmt::format("{}\n{}\n{}\n{}\n{}", request.method, request.path, request.timestamp_ms,
                     vorma::sync::to_hex(request.nonce), request.body_hash);
}

std::vector<http::Header> SignedRequestHeaders::headers() const {
  return {{"X-Vorma-Device", device},
          {"X-Vorma-Timestamp", timestamp},
          {"X-Vorma-Nonce", nonce},
          {"X-Vorma-Signature", signature}};
}

SignedRequestHeaders sign_request(const vorma::sync::DeviceKeys& identity,
                                  const RequestToSign& request) {
  const std::string text = canonical_request_text(request);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const vorma::sync::Signature64 signature = vorma::sync::sign_labelled(
      identity.signing, vorma::sync::HashLabel::Request, vorma::sync::ByteView(bytes, text.size()));
  return {.device = vorma::sync::to_string(identity.id()),
          .timestamp = fmt::format("{}", request.timestamp_ms),
          .nonce = vorma::sync::to_hex(request.nonce),
          .signature = vorma::base64_encode(signature)};
}

std::uint64_t request_timestamp(std::int64_t now_ms, std::int64_t clock_offset_ms) {
  std::int64_t sum = 0;
  // A sum overflows only when both operands have the same sign, so the offset's sign alone tells
  // which end was passed.
  if (__builtin_add_overflow(now_ms, clock_offset_ms, &sum))
    sum = clock_offset_ms > 0 ? std::numeric_limits<std::int64_t>::max()
                              : std::numeric_limits<std::int64_t>::min();
  // The unsigned cast would turn a negative sum into a huge time: 1000 with an offset of -5000
  // gives 0.
  return sum <= 0 ? 0 : static_cast<std::uint64_t>(sum);
}

std::int64_t saturating_difference(std::int64_t a, std::int64_t b) {
  std::int64_t difference = 0;
  // Here the signs of a and b differ, so a negative b means the result was too large.
  if (__builtin_sub_overflow(a, b, &difference))
    return b < 0 ? std::numeric_limits<std::int64_t>::max()
                 : std::numeric_limits<std::int64_t>::min();
  return difference;
}

} // namespace vorma::app::sync

// Signed mailbox requests: the canonical text a request's signature covers
// (method, path with its query, timestamp, nonce and body hash, one per
// line) and the four X-Vorma- headers that carry it.
//
//   SignedHeaders signed = sign_request(identity, {.method = "GET", .path = path,
//                                                  .timestamp_ms = stamp, .nonce = nonce,
//                                                  .body_hash = sha256_hex("")});
//   for (auto& header : signed.headers()) request.headers.push_back(header);
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/http/http_client.h"
#include "vorma-sync-core/device_keys.h"

namespace vorma::app::sync {

using RequestNonce = std::array<std::uint8_t, 16>;

struct RequestToSign {
  std::string_view method; // "GET", "POST", "PUT", "DELETE"
  std::string_view path;   // with its query, exactly as sent
  std::uint64_t timestamp_ms = 0;
  RequestNonce nonce{};
  std::string_view body_hash; // 64 lower-case hex characters
};

// The five fields joined by line feeds, with no line feed at the end.
std::string canonical_request_text(const RequestToSign& request);

struct SignedRequestHeaders {
  std::string device;    // 32 hex characters
  std::string timestamp; // decimal
  std::string nonce;     // 32 hex characters
  std::string signature; // Base64 of 64 bytes

  std::vector<http::Header> headers() const;
};

SignedRequestHeaders sign_request(const vorma::sync::DeviceKeys& identity,
                                  const RequestToSign& request);

// `now_ms` plus the clock offset, saturating at the largest signed 64-bit
// value; a sum of 0 or below is 0.
std::uint64_t request_timestamp(std::int64_t now_ms, std::int64_t clock_offset_ms);

// `a - b` held within the signed 64-bit range.
std::int64_t saturating_difference(std::int64_t a, std::int64_t b);

} // namespace vorma::app::sync

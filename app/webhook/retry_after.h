// How long a rate-limited (429) answer asks the sender to wait: its
// Retry-After header (seconds or an HTTP date), else a JSON `retry_after`
// number in its body, else one second; always within 0 to 30 seconds.
//
//   auto wait = rate_limit_wait(response, std::chrono::system_clock::now());
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "app/http/http_client.h"

namespace vorma::app::webhook {

std::chrono::milliseconds rate_limit_wait(const http::Response& response,
                                          std::chrono::system_clock::time_point now);

// A date in the RFC 2822 form that HTTP dates take ("Wed, 21 Oct 2015
// 07:28:00 GMT", a numeric zone such as "+0200" allowed); none otherwise.
std::optional<std::chrono::system_clock::time_point> parse_rfc2822_date(std::string_view text);

} // namespace vorma::app::webhook

#include "app/webhook/sender.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string_view>

#include "app/http/http_client.h"
#include "app/webhook/retry_after.h"
#include "vorma-core/ascii.h"
#include "vorma-core/duration_text.h"
#include "vorma-core/log.h"

namespace vorma::app::webhook {

namespace {

constexpr std::string_view kTarget = "vorma_app::webhook::sender";
constexpr int kMaxRedirects = 10;
constexpr std::uint32_t kMaxRateLimitWaits = 5;

// A header name is an HTTP token.
bool is_header_name(std::string_view name) {
  constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
  return !name.empty() && std::all_of(name.begin(), name.end(), [&](char c) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    return alnum || kSymbols.find(c) != kSymbols.npos;
  });
}

// Any byte but the control characters (tab allowed).
bool is_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && u != '\t') || u == 0x7f;
  });
}

// The headers of the user's request: Content-Type, Authorization, then the
// custom headers that are valid and do not stand in for those two.
std::vector<http::Header> request_headers(const WebhookRequest& request, bool credentials_allowed) {
  std::vector<http::Header> headers{{"Content-Type", request.content_type}};
  if (!credentials_allowed) return headers;
  if (request.authorization) headers.push_back({"Authorization", *request.authorization});
  for (const auto& header : request.headers) {
    const std::string name = ascii_lower(header.name);
    if (name == "content-type" || name == "authorization") continue;
    if (!is_header_name(header.name) || !is_header_value(header.value)) continue;
    headers.push_back({header.name, header.value});
  }
  return headers;
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool same_origin(const std::optional<http::UrlParts>& a, const std::optional<http::UrlParts>& b) {
  return a && b && a->scheme == b->scheme && a->host == b->host && a->port == b->port;
}

struct Exchange {
  std::optional<http::Response> response; // none when no answer came
  std::string error;                      // why, when none came
};

// One attempt: the request and the redirects it leads to, by hand, so that
// every hop keeps the method and body (a bodiless GET would pass for a
// delivery) and credentials never reach another origin. The time limit
// covers the whole chain.
Exchange send_following_redirects(const WebhookRequest& request, std::string method,
                                  std::chrono::milliseconds limit, const DeliveryOptions& options) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + limit;
  const auto origin = http::parse_url(request.url);

  http::Request hop{.method = std::move(method),
                    .url = request.url,
                    .headers = request_headers(request, true),
                    .body = request.body};
  for (int redirects = 0;; ++redirects) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0)
      return {std::nullopt,
              fmt::format("Operation timed out after {} milliseconds", limit.count())};
    auto client = http::HttpClient::create(
        {.timeout = left, .verify_tls = request.tls_verification, .ca_file = options.ca_file});
    if (!client) return {std::nullopt, client.error().message};
    auto answer = client->send(hop);
    if (!answer) return {std::nullopt, answer.error().message};

    const auto location = answer->header("Location");
    if (!is_redirect(answer->status) || !location) return {std::move(*answer), {}};
    auto next = http::resolve_url(hop.url, *location);
    if (!next) return {std::move(*answer), {}};
    if (redirects == kMaxRedirects)
      // The address is left out: a web hook's address often holds its secret.
      return {std::nullopt,
              fmt::format("Too many redirects: more than {} in a row", kMaxRedirects)};

    hop.url = std::move(*next);
    hop.headers = request_headers(request, same_origin(origin, http::parse_url(hop.url)));
    if (answer->status == 303) {
      // "See other": the answer is elsewhere, fetched without the payload.
      hop.method = "GET";
      hop.body.clear();
      std::erase_if(hop.headers, [](const http::Header& h) { return h.name == "Content-Type"; });
    }
  }
}

// The refusal of a request that would carry its credentials unencrypted to
// another machine; the address is left out, only its host is named.
std::optional<std::string> unencrypted_credentials(const WebhookRequest& request) {
  const bool carries_credentials = request_headers(request, true).size() > 1;
  if (!carries_credentials || http::require_secure_url(request.url)) return std::nullopt;
  const auto parts = http::url_scheme_and_host(request.url);
  return fmt::format("Refused to send the Authorization header and custom headers unencrypted "
                     "to {}: use an https address",
                     parts && !parts->host.empty() ? parts->host : "this address");
}

WebhookOutcome failed_with_response(const http::Response& response, std::uint32_t attempt) {
  std::string error = fmt::format("HTTP {}", response.status);
  if (!response.body.empty()) error += ": " + response.body;
  return {false, static_cast<std::uint16_t>(response.status), attempt, std::move(error)};
}

} // namespace

const DeliveryOptions& delivery_options(AppHandle& app) {
  return *app.managed_or_make<DeliveryOptions>();
}

WebhookOutcome post_webhook(const WebhookRequest& request, std::uint32_t attempt_limit,
                            const DeliveryOptions& options) {
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  const milliseconds limit = attempt_limit == 1 ? seconds(5) : seconds(30);
  // Only the two methods a web-hook action can hold; any other is refused
  // rather than sent as something the user did not ask for.
  const std::string lowered = ascii_lower(request.method);
  if (lowered != "post" && lowered != "put")
    return {false, std::nullopt, 0,
            fmt::format("Web-hook method must be PUT or POST, not \"{}\"", request.method)};
  const std::string method = lowered == "post" ? "POST" : "PUT";

  // Checks the options once, so a client that cannot be built costs no attempt.
  if (auto client = http::HttpClient::create({.timeout = limit}); !client)
    return {false, std::nullopt, 0, "Failed to build HTTP client: " + client.error().message};

  if (auto refusal = unencrypted_credentials(request)) return {false, std::nullopt, 0, refusal};

  std::optional<std::uint16_t> last_status;
  std::optional<std::string> last_error;
  std::uint32_t rate_limit_waits = 0;
  for (std::uint32_t attempt = 1; attempt <= attempt_limit;) {
    Exchange exchange = send_following_redirects(request, method, limit, options);
    if (!exchange.response) {
      last_error = exchange.error;
      if (attempt < attempt_limit)
        log::warn(kTarget, "[webhook] Attempt {}/{} failed: {} — retrying", attempt, attempt_limit,
                  exchange.error);
    } else {
      const http::Response& response = *exchange.response;
      last_status = static_cast<std::uint16_t>(response.status);
      if (response.status >= 200 && response.status <= 299)
        return {true, last_status, attempt, std::nullopt};
      if (response.status == 429) {
        if (attempt_limit <= 1 || rate_limit_waits >= kMaxRateLimitWaits)
          return failed_with_response(response, attempt);
        ++rate_limit_waits;
        const milliseconds wait = rate_limit_wait(response, std::chrono::system_clock::now());
        log::warn(kTarget, "[webhook] rate limited, waiting {} before retrying",
                  wait.count() == 0 ? std::string("0s") : duration_text(wait));
        options.sleeper->sleep_for(wait);
        continue; // the same attempt: a rate-limit wait is not a failure
      }
      if (response.status >= 400 && response.status <= 499)
        return failed_with_response(response, attempt);
      last_error = fmt::format("HTTP {}", response.status);
      if (attempt < attempt_limit)
        log::warn(kTarget, "[webhook] Attempt {}/{} failed: HTTP {} — retrying", attempt,
                  attempt_limit, response.status);
    }
    // 2 s, 4 s, ...; the shift is capped only so a huge limit stays defined.
    if (attempt < attempt_limit)
      options.sleeper->sleep_for(seconds(1L << std::min<std::uint32_t>(attempt, 30)));
    ++attempt;
  }
  return {false, last_status, attempt_limit, last_error};
}

} // namespace vorma::app::webhook

// One delivery to an HTTP endpoint and what came of it: the request every
// web-hook, Slack and Discord post is made of, and its outcome.
//
//   WebhookRequest request{.url = url, .method = "POST", .body = text,
//                          .content_type = "application/json"};
//   OrderedJson answer = outcome_to_json(post_webhook(request, 1, options));
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app::webhook {

struct WebhookHeader {
  std::string name;
  std::string value;
  bool operator==(const WebhookHeader&) const = default;
};

struct WebhookRequest {
  std::string url;
  std::string method; // "POST" or "PUT" in any letter case; anything else is refused
  std::vector<WebhookHeader> headers;
  std::string body;
  std::string content_type;
  std::optional<std::string> authorization; // the whole Authorization value
  bool tls_verification = true;             // false accepts any certificate
};

struct WebhookOutcome {
  bool success = false;
  std::optional<std::uint16_t> status_code; // of the last response of any attempt
  std::uint32_t attempts = 0;
  std::optional<std::string> error;
  bool operator==(const WebhookOutcome&) const = default;
};

// {"success","statusCode","attempts","error"}, nulls for absent values.
OrderedJson outcome_to_json(const WebhookOutcome& outcome);

// {"name","value"}; reading needs both, as texts (the JSON reader's errors).
void to_json(Json& json, const WebhookHeader& header);
void from_json(const Json& json, WebhookHeader& header);

// [{"name","value"},...] and back; the reader's error is the JSON reader's text.
OrderedJson headers_to_json(const std::vector<WebhookHeader>& headers);
Result<std::vector<WebhookHeader>> headers_from_json(const Json& value);

} // namespace vorma::app::webhook

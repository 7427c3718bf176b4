/*
 * Converts delivery outcomes and header lists to JSON, and header lists back, turning parse
 * exceptions into failed results.
 */
#include "app/webhook/webhook_request.h"

namespace vorma::app::webhook {

OrderedJson outcome_to_json(const WebhookOutcome& outcome) {
  // The ordered type keeps insertion order, so these assignments fix the key order of the output.
  OrderedJson json = OrderedJson::object();
  json["success"] = outcome.success;
  json["statusCode"] = optional_json(outcome.status_code);
  json["attempts"] = outcome.attempts;
  json["error"] = optional_json(outcome.error);
  return json;
}

void to_json(Json& json, const WebhookHeader& header) {
  json = Json{{"name", header.name}, {"value", header.value}};
}

void from_json(const Json& json, WebhookHeader& header) {
  // at throws on a missing key and get_to on a wrong type; headers_from_json catches both.
  json.at("name").get_to(header.name);
  json.at("value").get_to(header.value);
}

OrderedJson headers_to_json(const std::vector<WebhookHeader>& headers) {
  OrderedJson json = OrderedJson::array();
  for (const auto& header : headers)
    json.push_back(OrderedJson{{"name", header.name}, {"value", header.value}});
  return json;
}

Result<std::vector<WebhookHeader>> headers_from_json(const Json& value) {
  try {
    // One bad entry fails the whole list; no partial result is returned.
    return value.get<std::vector<WebhookHeader>>();
  } catch (const Json::exception& e) {
    return fail("{}", e.what());
  }
}

} // namespace vorma::app::webhook

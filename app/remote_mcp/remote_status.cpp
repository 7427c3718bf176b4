/*
 * Builds the starting status from a relay endpoint and turns a status into the JSON object the
 * windows receive. Both work on plain values and keep no state between calls.
 */
#include "app/remote_mcp/remote_status.h"

namespace vorma::app::remote_mcp {

RemoteStatus initial_remote_status(const RelayEndpoint& relay) {
  RemoteStatus status;
  status.server_url = relay_server_url(relay);
  status.add_to_claude_url = add_to_claude_url(relay);
  return status;
}

OrderedJson remote_status_json(const RemoteStatus& status) {
  OrderedJson json = OrderedJson::object();
  json["available"] = status.available;
  json["enabled"] = status.enabled;
  json["connected"] = status.connected;
  json["serverUrl"] = status.server_url;
  json["addToClaudeUrl"] = status.add_to_claude_url;
  // `linkCode` is present either way, as an object or as null, so a reader need not tell a missing
  // key from no code.
  if (status.link_code) {
    OrderedJson code = OrderedJson::object();
    code["code"] = status.link_code->code;
    code["expiresAt"] = status.link_code->expires_at;
    json["linkCode"] = std::move(code);
  } else {
    json["linkCode"] = nullptr;
  }
  OrderedJson apps = OrderedJson::array();
  for (const LinkedApp& app : status.apps)
    apps.push_back(linked_app_json(app));
  json["apps"] = std::move(apps);
  return json;
}

} // namespace vorma::app::remote_mcp

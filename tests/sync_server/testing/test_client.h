// Small blocking clients of the local sync server for its tests: plain HTTP
// requests, requests signed as a device the way desktops sign them, and a
// WebSocket client of the pairing relay.
//
//   SignedClient alice(server.port(), desktop_keys_a(), group_one());
//   HttpReply inbox = alice.call("GET", "/inbox");
//   RelayClient side(server.port(), "ABCDEFGH");
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "tests/sync_server/local_sync_server.h"
#include "vorma-sync-core/device_keys.h"

namespace vorma::sync_server::testing {

struct HttpReply {
  int status = 0;
  std::string body;
  HeaderList headers;
  std::optional<std::string> header(std::string_view name) const;
  // The "error" code of an error body, "" when there is none.
  std::string error_code() const;
};

HttpReply send_http(int port, const std::string& method, const std::string& target,
                    const std::string& body = {}, const HeaderList& headers = {});

// The four X-Vorma- headers of a signed request.
struct Stamp {
  std::int64_t timestamp_ms = 0;
  std::string nonce; // 32 lower-case hex characters
};
Stamp fresh_stamp(std::int64_t clock_offset_ms = 0);
HeaderList signed_headers(const sync::DeviceKeys& keys, const std::string& method,
                          const std::string& target, const std::string& body, const Stamp& stamp);

// A device calling its group's mailbox: paths are relative to /v1/groups/{group}.
class SignedClient {
public:
  SignedClient(int port, sync::DeviceKeys keys, const sync::GroupId& group)
      : port_(port), keys_(std::move(keys)), group_(group) {}

  HttpReply call(const std::string& method, const std::string& path, const std::string& body = {});
  HttpReply call_stamped(const std::string& method, const std::string& path,
                         const std::string& body, const Stamp& stamp);
  std::string target(const std::string& path) const;
  const sync::DeviceKeys& keys() const { return keys_; }

private:
  int port_;
  sync::DeviceKeys keys_;
  sync::GroupId group_;
};

// What a relay side received next.
struct RelayEvent {
  enum class Kind { Text, Binary, Closed } kind = Kind::Closed;
  std::string data;         // the message, or the close reason
  bool close_coded = false; // the close frame carried a status code
};

class RelayClient {
public:
  // Connects to room `label`; `upgrade_status()` is 101 when the relay took it.
  RelayClient(int port, const std::string& label, const std::string& user_agent = "vorma-test/1");
  ~RelayClient();

  int upgrade_status() const { return upgrade_status_; }
  void send_binary(const std::string& bytes);
  void close();
  RelayEvent next();

private:
  struct Link;
  std::unique_ptr<Link> link_;
  int upgrade_status_ = 0;
};

} // namespace vorma::sync_server::testing

// Remote access: the service the application state holds. It starts the relay
// link when a link code is asked for (or at launch when remote access was in
// use), keeps the remote status the MCP settings show, unlinks clients, and
// stops the link once nothing is linked and no code is on show.
//
//   auto remote = std::make_shared<RemoteMcp>();
//   remote->attach(attachment, /*start=*/settings.remote_access);
//   remote->request_code();               // the code arrives in the status
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/remote_mcp/relay_address.h"
#include "app/remote_mcp/remote_shared.h"
#include "app/remote_mcp/remote_status.h"

namespace vorma::credentials {
class CredentialStore;
}

namespace vorma::app::remote_mcp {

class LinkClock;
class RelayConnector;
struct LinkThread;

struct RemoteOptions {
  RelayEndpoint relay = relay_endpoint();
  // None: the WebSocket connector and the system's clock.
  std::shared_ptr<RelayConnector> connector;
  std::shared_ptr<LinkClock> clock;
};

// What the service needs of the application, given once at attach.
struct RemoteAttachment {
  RemoteHooks hooks;
  // Where the link credential is kept.
  std::shared_ptr<credentials::CredentialStore> credentials;
  // The application's data directory, whose bridge remote sessions call.
  std::optional<std::filesystem::path> library_folder;
};

class RemoteMcp {
public:
  explicit RemoteMcp(RemoteOptions options = {});
  // Stops the link and waits for its threads.
  ~RemoteMcp();
  RemoteMcp(const RemoteMcp&) = delete;
  RemoteMcp& operator=(const RemoteMcp&) = delete;

  // Keeps the first attachment; then starts the link when `start` is true or
  // a code was asked for before.
  void attach(RemoteAttachment attachment, bool start);
  // A copy of the status record.
  RemoteStatus status() const;
  // Asks the relay for a link code now, or once the link has connected
  // (starting it when none runs).
  void request_code();
  // Asks the relay to unlink the client; dropped while the link is not connected.
  void revoke(std::string app_id);

private:
  void start_link();

  RemoteOptions options_;
  std::shared_ptr<RemoteShared> shared_;
  mutable std::mutex mutex_; // the attachment and the link threads
  std::optional<RemoteAttachment> attachment_;
  std::vector<std::unique_ptr<LinkThread>> threads_;
};

// The service the application state is built with: this build's relay (or
// VORMA_RELAY_BASE), the WebSocket connector and the system's clock.
std::shared_ptr<RemoteMcp> new_remote_mcp();

} // namespace vorma::app::remote_mcp

// A sync server for tests on 127.0.0.1 (a random port): the group mailbox
// and the pairing relay as the desktop expects them.
//
//   vorma::sync_server::LocalSyncServer server;
//   auto mailbox = make_http_mailbox({.address = server.base(), .tls_required = false});
#pragma once

#include <memory>
#include <string>

namespace vorma::sync_server {

class LocalSyncServer {
public:
  LocalSyncServer();
  ~LocalSyncServer();
  LocalSyncServer(const LocalSyncServer&) = delete;
  LocalSyncServer& operator=(const LocalSyncServer&) = delete;

  int port() const;
  // "http://127.0.0.1:{port}"
  std::string base() const;

private:
  struct State;
  std::unique_ptr<State> state_;
};

} // namespace vorma::sync_server

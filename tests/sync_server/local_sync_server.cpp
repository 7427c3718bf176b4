#include "tests/sync_server/local_sync_server.h"

#include <fmt/core.h>

namespace vorma::sync_server {

struct LocalSyncServer::State {
  int port = 0;
};

LocalSyncServer::LocalSyncServer() : state_(std::make_unique<State>()) {}
LocalSyncServer::~LocalSyncServer() = default;

int LocalSyncServer::port() const { return state_->port; }
std::string LocalSyncServer::base() const {
  return fmt::format("http://127.0.0.1:{}", state_->port);
}

} // namespace vorma::sync_server

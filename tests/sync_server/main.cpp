// vorma_sync_server: the local sync server as a program.
#include <cstdio>

#include "tests/sync_server/local_sync_server.h"

int main() {
  vorma::sync_server::LocalSyncServer server;
  std::printf("%s\n", server.base().c_str());
  return 0;
}

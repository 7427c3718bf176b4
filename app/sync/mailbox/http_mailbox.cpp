#include "app/sync/mailbox/http_mailbox.h"

namespace vorma::app::sync {

std::expected<std::shared_ptr<Mailbox>, std::string> make_http_mailbox(const SyncEndpoint&) {
  return std::unexpected(std::string("sync network error: the mailbox client is not built yet"));
}

} // namespace vorma::app::sync

/*
 * Words a mailbox failure by its kind, and leaves `tip_epoch` out of the text even when it is set.
 */
#include "app/sync/mailbox/mailbox.h"

#include <fmt/core.h>

namespace vorma::app::sync {

std::string sync_error_text(const MailboxError& error) {
  if (error.kind == MailboxError::Kind::Server)
    return fmt::format("sync server error {} {}", error.status, error.code);
  return fmt::format("sync network error: {}", error.text);
}

} // namespace vorma::app::sync

// The mailbox over HTTPS: signed requests, the server's answers turned into
// `MailboxError`, each call's time and size limits, and the clock offset the
// server's "stale_timestamp" answers correct.
//
//   auto mailbox = make_http_mailbox(sync_endpoint());
//   if (!mailbox) return fail(mailbox.error());   // "sync network error: …"
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "app/sync/endpoint/sync_endpoint.h"
#include "app/sync/mailbox/mailbox.h"

namespace vorma::app::sync {

// The process's client of `endpoint`; refuses a non-https address while TLS
// is required.
std::expected<std::shared_ptr<Mailbox>, std::string>
make_http_mailbox(const SyncEndpoint& endpoint);

} // namespace vorma::app::sync

// The mailbox over HTTPS: signed requests, the server's answers turned into
// `MailboxError`, each call's time and size limits, and the clock offset the
// server's "stale_timestamp" answers correct.
//
//   auto mailbox = make_http_mailbox(sync_endpoint());
//   if (!mailbox) return fail(mailbox.error());   // "sync network error: …"
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "app/http/http_client.h"
#include "app/sync/endpoint/sync_endpoint.h"
#include "app/sync/mailbox/mailbox.h"
#include "app/sync/mailbox/request_signing.h"
#include "app/sync/mailbox/response_body.h"

namespace vorma::app::sync {

// What a mailbox stamps its requests with, and where its streams end;
// tests inject them.
struct HttpMailboxOptions {
  std::function<std::int64_t()> now_ms;     // empty: the wall clock
  std::function<RequestNonce()> nonce;      // empty: the operating system's random source
  std::uint64_t open_limit = kMessageLimit; // where `open_message`'s reader ends
  // Called each time an `open_message` transfer waits for its reader to make
  // room (see `open_answer_stream`).
  std::function<void()> waiting_for_room;
};

class HttpMailbox final : public Mailbox {
public:
  HttpMailbox(std::string base, http::HttpClient client, http::HttpClient long_client,
              HttpMailboxOptions options);

  MailboxStatus create_group(const vorma::sync::GroupId& group,
                             const vorma::sync::RosterRecord& genesis, bool first) override;
  MailboxStatus append_roster_record(const vorma::sync::GroupId& group,
                                     const vorma::sync::DeviceKeys& identity,
                                     const vorma::sync::RosterRecord& record) override;
  MailboxResult<std::vector<vorma::sync::RosterRecord>>
  fetch_roster(const vorma::sync::GroupId& group, const vorma::sync::DeviceKeys& identity,
               std::uint64_t after) override;
  MailboxStatus send_message(const vorma::sync::GroupId& group,
                             const vorma::sync::DeviceKeys& identity,
                             const vorma::sync::EnvelopeHeader& header,
                             vorma::sync::ByteView body) override;
  MailboxResult<InboxListing> list_inbox(const vorma::sync::GroupId& group,
                                         const vorma::sync::DeviceKeys& identity) override;
  MailboxResult<vorma::sync::Bytes> fetch_message(const vorma::sync::GroupId& group,
                                                  const vorma::sync::DeviceKeys& identity,
                                                  const MessageId& message) override;
  MailboxResult<std::unique_ptr<vorma::sync::ByteReader>>
  open_message(const vorma::sync::GroupId& group, const vorma::sync::DeviceKeys& identity,
               const MessageId& message) override;
  MailboxStatus ack_message(const vorma::sync::GroupId& group,
                            const vorma::sync::DeviceKeys& identity,
                            const MessageId& message) override;
  MailboxResult<std::string> create_pairing(const vorma::sync::GroupId& group,
                                            const vorma::sync::DeviceKeys& identity) override;
  MailboxStatus delete_group(const vorma::sync::GroupId& group,
                             const vorma::sync::DeviceKeys& identity) override;

  // Milliseconds added to the local clock when requests are stamped.
  std::int64_t clock_offset_ms() const { return clock_offset_ms_.load(); }

private:
  struct SignedCall;
  template <class T, class Attempt>
  MailboxResult<T> send_signed(const SignedCall& call, const vorma::sync::DeviceKeys& identity,
                               Attempt&& attempt);
  MailboxResult<MailboxAnswer> signed_answer(const SignedCall& call,
                                             const vorma::sync::DeviceKeys& identity);
  MailboxResult<bool> announce(const vorma::sync::GroupId& group,
                               const vorma::sync::DeviceKeys& identity,
                               const std::string& signed_header);

  std::string base_;
  http::HttpClient client_;      // the default time-out, 30 s
  http::HttpClient long_client_; // message bodies, 600 s
  HttpMailboxOptions options_;
  std::atomic<std::int64_t> clock_offset_ms_{0};
};

// The process's client of `endpoint`; refuses a non-https address while TLS
// is required.
std::expected<std::shared_ptr<Mailbox>, std::string>
make_http_mailbox(const SyncEndpoint& endpoint);

// The same with `options` (tests).
std::expected<std::shared_ptr<HttpMailbox>, std::string>
make_http_mailbox(const SyncEndpoint& endpoint, HttpMailboxOptions options);

} // namespace vorma::app::sync

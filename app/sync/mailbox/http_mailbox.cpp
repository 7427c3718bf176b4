/*
 * Carries each mailbox operation over HTTP and turns the answer into a typed result or a
 * `MailboxError`. Most methods fill a `SignedCall` and go through `signed_answer` to
 * `send_signed`, which hashes, stamps, signs and sends, and sends once more when the server
 * rejects the stamp; `create_group` goes out unsigned. Whole answers pass `judged` first, so the
 * parsing in the methods sees only 2xx bodies. A clock offset learned from one refusal serves the
 * later signed requests of the same mailbox.
 */
#include "app/sync/mailbox/http_mailbox.h"

#include <utility>

#include <fmt/core.h>
#include <sodium.h>

#include "app/sync/mailbox/mailbox_wire.h"
#include "app/sync/mailbox/message_stream.h"
#include "app/text/sha256.h"
#include "vorma-core/base64.h"
#include "vorma-core/clock.h"
#include "vorma-core/log.h"
#include "vorma-sync-core/hex.h"
#include "vorma-sync-core/pairing/check_pair_label.h"

namespace vorma::app::sync {

namespace {

constexpr std::string_view kLogTarget = "vorma_app::sync::mailbox";
constexpr auto kDefaultTimeout = std::chrono::seconds(30);
// Used for message bodies in both directions, where the default 30 seconds could cut off a large
// transfer on a slow line.
constexpr auto kBodyTimeout = std::chrono::seconds(600);

std::string user_agent() { return std::string("vorma-linux/") + VORMA_VERSION; }

std::int64_t wall_clock_ms() { return static_cast<std::int64_t>(vorma::now_epoch_ms()); }

// The nonce source when the options bring none. The language runs the static initialiser once,
// even when several threads sign their first request together.
RequestNonce random_nonce() {
  // sodium_init is idempotent; randombytes_buf cannot fail once it ran.
  [[maybe_unused]] static const int ready = sodium_init();
  RequestNonce nonce{};
  randombytes_buf(nonce.data(), nonce.size());
  return nonce;
}

// Starts at the root, without the base address, because this is the text that gets signed;
// `send_signed` puts the base in front for the URL.
std::string group_path(const vorma::sync::GroupId& group) {
  return "/v1/groups/" + vorma::sync::to_hex(group);
}

std::string message_path(const vorma::sync::GroupId& group, const MessageId& message) {
  return group_path(group) + "/messages/" + vorma::sync::to_hex(message);
}

// Copies nothing: the bytes must stay alive as long as the view is used.
std::string_view as_text(vorma::sync::ByteView bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// For a 2xx answer whose body does not parse. The server accepted the request, so it may have
// taken effect although the caller gets an error.
std::unexpected<MailboxError> unreadable(std::string_view reason) {
  return std::unexpected(MailboxError::other(fmt::format("unreadable response: {}", reason)));
}

// The two refusals that a new stamp can cure: a fresh timestamp answers the first, a fresh nonce
// the second.
bool asks_for_fresh_stamp(const MailboxError& error) {
  return error.is_server("stale_timestamp") || error.is_server("replayed_nonce");
}

// A whole answer as a signed attempt sees it: a 2xx answer, or the refusal.
std::expected<MailboxAnswer, Refusal> judged(MailboxResult<MailboxAnswer> answer) {
  // No answer arrived at all: the refusal carries just the transfer error and no server time.
  if (!answer) return std::unexpected(Refusal{std::move(answer.error())});
  if (!is_success_status(answer->status))
    return std::unexpected(parse_error_body(answer->status, answer->body));
  return std::move(*answer);
}

} // namespace

// One signed request before it is stamped: re-sending it keeps the body
// and its hash and takes a fresh timestamp, nonce and signature.
struct HttpMailbox::SignedCall {
  std::string method;
  std::string path;        // with its query
  // A view, so the bytes behind it must outlive the `SignedCall`.
  std::string_view body{}; // the caller's bytes, copied once into the request
  std::string body_hash{}; // empty: hash `body`
  bool long_transfer = false;
  // The most that `read_answer` may take in; `fetch_message` raises it, and `open_message` goes by
  // `options_.open_limit` instead.
  std::uint64_t limit = kAnswerLimit;
};

HttpMailbox::HttpMailbox(std::string base, http::HttpClient client, http::HttpClient long_client,
                         HttpMailboxOptions options)
    : base_(std::move(base)), client_(std::move(client)), long_client_(std::move(long_client)),
      options_(std::move(options)) {
  // Filled in once here so that `send_signed` can call both without a check; calling an empty
  // `std::function` throws.
  if (!options_.now_ms) options_.now_ms = wall_clock_ms;
  if (!options_.nonce) options_.nonce = random_nonce;
}

// Signs the call and hands the request to `attempt`, which returns a `T` or a `Refusal`. A first
// refusal over the stamp leads to one more attempt; a second one, or a refusal for another reason,
// goes back to the caller as its `MailboxError`.
template <class T, class Attempt>
MailboxResult<T> HttpMailbox::send_signed(const SignedCall& call,
                                          const vorma::sync::DeviceKeys& identity,
                                          Attempt&& attempt) {
  // Worked out before the loop, since a resend changes the stamp but not the body.
  const std::string body_hash = call.body_hash.empty() ? sha256_hex(call.body) : call.body_hash;
  http::Request request{.method = call.method,
                        .url = base_ + call.path,
                        .headers = {},
                        .body = std::string(call.body)};
  // Has no end condition of its own: the second pass returns in either case, because `resent` is
  // then true.
  for (bool resent = false;; resent = true) {
    // Built anew on each pass: a nonce used twice would be refused as replayed, and the timestamp
    // must pick up an offset stored by the pass before.
    const RequestToSign to_sign{.method = call.method,
                                .path = call.path,
                                .timestamp_ms =
                                    request_timestamp(options_.now_ms(), clock_offset_ms_.load()),
                                .nonce = options_.nonce(),
                                .body_hash = body_hash};
    // Assigning replaces the headers of the first pass, so the two added below do not pile up on a
    // resend.
    request.headers = sign_request(identity, to_sign).headers();
    request.headers.push_back({"User-Agent", user_agent()});
    // An empty value keeps the transfer library from labelling the raw body as a form.
    request.headers.push_back({"Content-Type", ""});

    std::expected<T, Refusal> outcome = attempt(request);
    if (outcome) return std::move(*outcome);
    Refusal& refusal = outcome.error();
    if (resent || !asks_for_fresh_stamp(refusal.error)) return std::unexpected(refusal.error);
    // Without a server time the resend keeps the old offset and differs only in its fresh stamp.
    if (refusal.server_ms) {
      // Measured against the raw local clock, so it replaces the old offset instead of adding to
      // it. With the server at 1,000,000 and the local clock at 940,000 the offset is 60,000,
      // whatever was stored before. Saturating keeps an absurd server time from overflowing the
      // subtraction.
      const std::int64_t offset = saturating_difference(*refusal.server_ms, options_.now_ms());
      clock_offset_ms_.store(offset);
      vorma::log::info(kLogTarget, "sync: clock_offset ms={}", offset);
    }
  }
}

MailboxResult<MailboxAnswer> HttpMailbox::signed_answer(const SignedCall& call,
                                                        const vorma::sync::DeviceKeys& identity) {
  const http::HttpClient& client = call.long_transfer ? long_client_ : client_;
  return send_signed<MailboxAnswer>(call, identity, [&](const http::Request& request) {
    // Judging inside the attempt lets `send_signed` see a refused stamp as a refusal; judged
    // later, it would look like a success and not be resent.
    return judged(read_answer(client, request, call.limit));
  });
}

// Takes no device keys and carries no signature headers, so there is no stamp to refresh and a
// refusal goes straight to the caller.
MailboxStatus HttpMailbox::create_group(const vorma::sync::GroupId& group,
                                        const vorma::sync::RosterRecord& genesis, bool first) {
  const http::Request request{
      .method = "POST",
      .url = base_ + "/v1/groups",
      .headers = {{"User-Agent", user_agent()}, {"Content-Type", "application/json"}},
      .body = group_creation_json(group, genesis, first)};
  auto answer = judged(read_answer(client_, request, kAnswerLimit));
  if (!answer) return std::unexpected(std::move(answer.error().error));
  return {};
}

MailboxStatus HttpMailbox::append_roster_record(const vorma::sync::GroupId& group,
                                                const vorma::sync::DeviceKeys& identity,
                                                const vorma::sync::RosterRecord& record) {
  const std::string json = roster_request_json(record);
  // A success status is enough here; the answer's body is not read.
  VORMA_TRY(signed_answer({.method = "POST", .path = group_path(group) + "/roster", .body = json},
                          identity));
  return {};
}

MailboxResult<std::vector<vorma::sync::RosterRecord>>
HttpMailbox::fetch_roster(const vorma::sync::GroupId& group,
                          const vorma::sync::DeviceKeys& identity, std::uint64_t after) {
  // The query is part of the signed path, so `after` is covered by the signature too.
  VORMA_ASSIGN_OR_RETURN(auto answer, signed_answer({.method = "GET",
                                                     .path = fmt::format("{}/roster?after={}",
                                                                         group_path(group), after)},
                                                    identity));
  auto records = read_records(answer.body);
  if (!records) return unreadable(records.error());
  return std::move(*records);
}

// Posts only the encoded header. True means that the server now waits for the body; any state
// other than "uploading" counts as nothing left to send.
MailboxResult<bool> HttpMailbox::announce(const vorma::sync::GroupId& group,
                                          const vorma::sync::DeviceKeys& identity,
                                          const std::string& signed_header) {
  VORMA_ASSIGN_OR_RETURN(auto answer, signed_answer({.method = "POST",
                                                     .path = group_path(group) + "/messages",
                                                     .body = signed_header},
                                                    identity));
  auto state = read_state(answer.body);
  if (!state) return unreadable(state.error());
  return *state == "uploading";
}

// Sends in two steps, the header first and the body only if the server asks for it.
// `header.body_hash` must be the hash of `body`: it is signed as given and not checked here.
MailboxStatus HttpMailbox::send_message(const vorma::sync::GroupId& group,
                                        const vorma::sync::DeviceKeys& identity,
                                        const vorma::sync::EnvelopeHeader& header,
                                        vorma::sync::ByteView body) {
  // Encoded once, so that a second announcement repeats the same bytes.
  const std::string signed_header =
      vorma::base64_encode(vorma::sync::encode_envelope_header(header));
  auto uploading = announce(group, identity, signed_header);
  VORMA_TRY(uploading);
  if (!*uploading) return {}; // the server holds the whole message already

  // The header's body hash stands for the body: a large body is hashed once, when sealed.
  const SignedCall upload{.method = "PUT",
                          .path = message_path(group, header.message_id) + "/body",
                          .body = as_text(body),
                          .body_hash = vorma::sync::to_hex(header.body_hash),
                          .long_transfer = true};
  auto sent = signed_answer(upload, identity);
  if (sent) return {};
  // The server may have dropped the announced message meanwhile: announce once more.
  if (!sent.error().is_server("unauthenticated")) return std::unexpected(std::move(sent.error()));
  uploading = announce(group, identity, signed_header);
  VORMA_TRY(uploading);
  if (!*uploading) return {};
  // `upload` can be reused because the stamp is made per attempt, not kept in the call. There is
  // no third try: a failure here goes to the caller.
  sent = signed_answer(upload, identity);
  VORMA_TRY(sent);
  return {};
}

MailboxResult<InboxListing> HttpMailbox::list_inbox(const vorma::sync::GroupId& group,
                                                    const vorma::sync::DeviceKeys& identity) {
  VORMA_ASSIGN_OR_RETURN(
      auto answer,
      signed_answer({.method = "GET", .path = group_path(group) + "/inbox"}, identity));
  auto entries = read_listing(answer.body);
  if (!entries) return unreadable(entries.error());
  // Wrapped in a `Response` only for its header lookup. The headers are moved out of `answer`, so
  // they must be read from `head` from here on; the body has been parsed already.
  const http::Response head{
      .status = answer.status, .headers = std::move(answer.headers), .body = {}};
  // A missing header, or a value other than "1", means no active companion.
  const auto companion = head.header("X-Vorma-Companion-Active");
  return InboxListing{.entries = std::move(*entries),
                      .companion_active = companion && *companion == "1"};
}

// Holds the whole message in memory, hence the long client and the raised limit; `open_message`
// reads the same path as a stream.
MailboxResult<vorma::sync::Bytes>
HttpMailbox::fetch_message(const vorma::sync::GroupId& group,
                           const vorma::sync::DeviceKeys& identity, const MessageId& message) {
  VORMA_ASSIGN_OR_RETURN(auto answer, signed_answer({.method = "GET",
                                                     .path = message_path(group, message),
                                                     .long_transfer = true,
                                                     .limit = kMessageLimit},
                                                    identity));
  return vorma::sync::Bytes(answer.body.begin(), answer.body.end());
}

// Hands out a reader instead of the bytes. `send_signed` covers only the opening, so a refused
// stamp is still resent, but a transfer that breaks while being read is not restarted here.
MailboxResult<std::unique_ptr<vorma::sync::ByteReader>>
HttpMailbox::open_message(const vorma::sync::GroupId& group,
                          const vorma::sync::DeviceKeys& identity, const MessageId& message) {
  const SignedCall call{.method = "GET", .path = message_path(group, message)};
  return send_signed<std::unique_ptr<vorma::sync::ByteReader>>(
      call, identity, [&](const http::Request& request) {
        // Names the long client itself, so `long_transfer` is not set in `call`.
        return open_answer_stream(long_client_, request, options_.open_limit,
                                  options_.waiting_for_room);
      });
}

MailboxStatus HttpMailbox::ack_message(const vorma::sync::GroupId& group,
                                       const vorma::sync::DeviceKeys& identity,
                                       const MessageId& message) {
  VORMA_TRY(
      signed_answer({.method = "POST", .path = message_path(group, message) + "/ack"}, identity));
  return {};
}

MailboxResult<std::string> HttpMailbox::create_pairing(const vorma::sync::GroupId& group,
                                                       const vorma::sync::DeviceKeys& identity) {
  VORMA_ASSIGN_OR_RETURN(
      auto answer,
      signed_answer({.method = "POST", .path = group_path(group) + "/pairings"}, identity));
  // A label that does not parse and one that fails the alphabet check both end as an unreadable
  // response.
  auto label = read_label(answer.body);
  if (!label) return unreadable(label.error());
  // The label names the relay room in a URL and is shown to the user: only
  // the pairing alphabet may pass.
  if (!vorma::sync::check_pair_label(*label)) return unreadable("invalid label");
  return std::move(*label);
}

MailboxStatus HttpMailbox::delete_group(const vorma::sync::GroupId& group,
                                        const vorma::sync::DeviceKeys& identity) {
  // Keeps the delete repeatable: if the first answer was lost, the retry meets "not_found" and
  // still succeeds.
  auto answer = signed_answer({.method = "DELETE", .path = group_path(group)}, identity);
  // A group the server no longer has is as deleted as it gets.
  if (!answer && !answer.error().is_server("not_found"))
    return std::unexpected(std::move(answer.error()));
  return {};
}

std::expected<std::shared_ptr<HttpMailbox>, std::string>
make_http_mailbox(const SyncEndpoint& endpoint, HttpMailboxOptions options) {
  if (endpoint.tls_required) {
    // An address that cannot be split into scheme and host is refused like one with a wrong
    // scheme.
    const auto parts = http::url_scheme_and_host(endpoint.address);
    if (!parts || parts->scheme != "https")
      return std::unexpected(
          std::string("sync network error: the sync server address must use https"));
  }
  auto client = http::HttpClient::create({.timeout = kDefaultTimeout});
  if (!client) return std::unexpected("sync network error: " + client.error().message);
  auto long_client = http::HttpClient::create({.timeout = kBodyTimeout});
  if (!long_client) return std::unexpected("sync network error: " + long_client.error().message);
  return std::make_shared<HttpMailbox>(trim_trailing_slashes(endpoint.address), std::move(*client),
                                       std::move(*long_client), std::move(options));
}

std::expected<std::shared_ptr<Mailbox>, std::string>
make_http_mailbox(const SyncEndpoint& endpoint) {
  VORMA_ASSIGN_OR_RETURN(auto mailbox, make_http_mailbox(endpoint, HttpMailboxOptions{}));
  // Widens the pointer to the interface, so callers do not depend on the HTTP class.
  return std::shared_ptr<Mailbox>(std::move(mailbox));
}

} // namespace vorma::app::sync

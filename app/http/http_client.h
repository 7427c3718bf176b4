// The program's one HTTP client: a blocking request and its whole answer, or
// a streamed answer handed over chunk by chunk, over TLS with the system's
// certificates. A client is a small value (its options); each request runs on
// the calling thread, so clients may be used from several threads at once.
//
//   auto client = http::HttpClient::create({.timeout = std::chrono::seconds(10)});
//   if (!client) return fail("Failed to build HTTP client: {}", client.error().message);
//   auto answer = client->send({.method = "POST", .url = url, .headers = {{"Content-Type",
//                               "application/json"}}, .body = text});
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-core/error.h"

namespace vorma::app::http {

struct Header {
  std::string name;
  std::string value;
};

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<Header> headers; // sent as given, in this order
  std::string body;            // sent with every method but HEAD and a body-less GET
};

struct Response {
  long status = 0;
  std::vector<Header> headers; // of the final response, in arrival order
  std::string body;

  // The first header of that name (compared case-insensitively).
  std::optional<std::string_view> header(std::string_view name) const;
};

struct ClientOptions {
  // The whole exchange, from connecting to the last byte of the body; none
  // sets no limit (for long downloads, which rely on the two limits below).
  std::optional<std::chrono::milliseconds> timeout{std::chrono::seconds(30)};
  // Setting up the connection (and TLS); none keeps the library's default.
  std::optional<std::chrono::milliseconds> connect_timeout{};
  // The longest wait for more bytes of an answer, counted in whole seconds
  // (rounded up); none sets no limit.
  std::optional<std::chrono::milliseconds> read_timeout{};
  // Check the server's certificate and its name; false accepts any
  // certificate (for a user's own self-signed endpoint, by explicit choice).
  bool verify_tls = true;
  // A certificate-authority bundle (PEM file) trusted in place of the system's.
  std::optional<std::string> ca_file{};
};

// The status line and headers of a streamed answer, before its body.
struct ResponseHead {
  long status = 0;
  std::vector<Header> headers;
  // The exact body length the server announced; none without one (or with a
  // transfer coding, where the header does not count body bytes).
  std::optional<std::uint64_t> content_length;
};

// What a streamed exchange calls; each may be empty.
struct StreamHandler {
  // Once, when the final answer's headers are in. False stops the exchange.
  std::function<bool(const ResponseHead&)> on_head;
  // For each piece of the body, in order. False stops the exchange.
  std::function<bool(std::string_view chunk)> on_chunk;
  // Asked often while the exchange runs, also while no bytes arrive (at
  // least about once a second); true abandons it.
  std::function<bool()> cancelled;
};

// How a streamed exchange ended without an error.
enum class StreamEnd : std::uint8_t {
  Complete,  // the whole body was handed over
  Stopped,   // a handler returned false
  Cancelled, // `cancelled` answered true
};

// Why a streamed exchange broke off, for callers that word the two common
// failures differently.
enum class TransferFailure : std::uint8_t {
  Connect,  // the server could not be reached (refused, unresolvable, unreachable)
  TimedOut, // a time-out of the client's options passed
  Other,
};

struct TransferError {
  TransferFailure kind = TransferFailure::Other;
  std::string message; // the same text `stream` fails with
};

class HttpClient {
public:
  // Fails only when the transfer library cannot be set up; the error is its text.
  static Result<HttpClient> create(ClientOptions options = {});

  // Sends one request and reads the whole answer. Any status is an answer;
  // errors are exchanges that did not complete (connection, TLS, time-out,
  // a malformed request), with the transfer library's text. Redirects are
  // not followed: a 3xx status is returned as it came.
  Result<Response> send(const Request& request) const;

  // Sends one request and hands the answer to `handler` as it arrives. An
  // error is an exchange that broke off (connection, TLS, time-out, a body
  // cut short): one before `on_head` ran got no answer at all, one after it
  // broke off in the body.
  Result<StreamEnd> stream(const Request& request, const StreamHandler& handler) const;
  // The same exchange, its error telling a failed connection and a time-out
  // apart from the rest.
  std::expected<StreamEnd, TransferError> stream_classified(const Request& request,
                                                            const StreamHandler& handler) const;

private:
  explicit HttpClient(ClientOptions options) : options_(options) {}
  ClientOptions options_;
};

// The standard reason phrase of an HTTP status ("Not Found" for 404), or
// empty for a code without one.
std::string_view reason_phrase(long status);

// Whether `url` is safe to send secrets to: "https", or plain "http" to a
// loopback host (127.0.0.0/8, ::1, localhost). The error says why not.
Status require_secure_url(std::string_view url);

// The scheme and host of `url` as the client reads them, lower-cased (an
// IPv6 host without its brackets); none for a text that is not a URL.
struct UrlHost {
  std::string scheme;
  std::string host;
};
std::optional<UrlHost> url_scheme_and_host(std::string_view url);

// A URL's parts as the client reads them: scheme and host lower-cased (an
// IPv6 host without its brackets), the port (the scheme's default when none
// is written) and the path ("/" at least); none for a text that is not a URL.
struct UrlParts {
  std::string scheme;
  std::string host;
  int port = 0;
  std::string path;
};
std::optional<UrlParts> parse_url(std::string_view url);

// `reference` (absolute or relative, as a Location header holds it) read
// against `base`; none when either does not parse.
std::optional<std::string> resolve_url(std::string_view base, std::string_view reference);

} // namespace vorma::app::http

// The program's one HTTP client: a blocking request and its whole answer,
// over TLS with the system's certificates. A client is a small value (its
// options); each request runs on the calling thread, so clients may be used
// from several threads at once.
//
//   auto client = http::HttpClient::create({.timeout = std::chrono::seconds(10)});
//   if (!client) return fail("Failed to build HTTP client: {}", client.error().message);
//   auto answer = client->send({.method = "POST", .url = url, .headers = {{"Content-Type",
//                               "application/json"}}, .body = text});
#pragma once

#include <chrono>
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
  // The whole exchange, from connecting to the last byte of the body.
  std::chrono::milliseconds timeout{std::chrono::seconds(30)};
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

private:
  explicit HttpClient(ClientOptions options) : options_(options) {}
  ClientOptions options_;
};

// Whether `url` is safe to send secrets to: "https", or plain "http" to a
// loopback host (127.0.0.0/8, ::1, localhost). The error says why not.
Status require_secure_url(std::string_view url);

} // namespace vorma::app::http

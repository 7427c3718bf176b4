/*
 * Drives the client over real loopback connections and checks both the answer it returns and the
 * requests a LocalHttpServer recorded. The streaming tests use scripted answers that fall silent
 * partway, so that cancelling and the time-outs can be told apart. The URL functions and reason
 * phrases need no server and are checked against fixed expectations, with hosts chosen to look
 * like something they are not.
 */
#include "app/http/http_client.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include <gtest/gtest.h>

#include "app/http/testing/local_http_server.h"

namespace vorma::app::http {
namespace {

using testing::LocalHttpServer;

// The body comes before the headers, so a test that sets only headers must pass an empty body in
// between.
Request request(std::string method, std::string url, std::string body = {},
                std::vector<Header> headers = {}) {
  Request r;
  r.method = std::move(method);
  r.url = std::move(url);
  r.body = std::move(body);
  r.headers = std::move(headers);
  return r;
}

// The ten-second default makes a hanging exchange fail its test instead of blocking the run.
HttpClient client(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  auto made = HttpClient::create({.timeout = timeout});
  EXPECT_TRUE(made.has_value());
  return *made;
}

TEST(HttpClient, PostsBodyAndHeadersAndReadsTheAnswer) {
  LocalHttpServer server;
  server.respond(201, "created", {"X-Answer: 42"});

  auto answer = client().send(request("POST", server.url("/v1/things?x=1"), R"({"a":1})",
                                      {{"Content-Type", "application/json"}}));

  ASSERT_TRUE(answer.has_value()) << answer.error().message;
  EXPECT_EQ(answer->status, 201);
  EXPECT_EQ(answer->body, "created");
  // The lookup is in lower case on purpose, to show that the case of the name does not matter.
  EXPECT_EQ(answer->header("x-answer"), "42");
  EXPECT_FALSE(answer->header("x-missing").has_value());
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v1/things?x=1");
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  EXPECT_EQ(requests[0].body, R"({"a":1})");
  // libcurl sends no User-Agent unless one is set, and the client sets none; this pins that down.
  EXPECT_FALSE(requests[0].has_header("user-agent"));
}

TEST(HttpClient, LargeBodyIsSentWithoutWaitingForContinue) {
  LocalHttpServer server;
  const std::string body(200000, 'x');
  auto answer = client().send(request("POST", server.url("/big"), body));
  ASSERT_TRUE(answer.has_value()) << answer.error().message;
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  // prepare adds a bare "Expect:" line, which libcurl takes as an order to leave that header out.
  // The server must therefore never see it, even with a body of 200000 bytes.
  EXPECT_FALSE(requests[0].has_header("expect"));
  EXPECT_EQ(requests[0].body.size(), body.size());
}

TEST(HttpClient, ErrorStatusesAreAnswersNotErrors) {
  LocalHttpServer server;
  // The 301 also shows that redirects are not followed: the client returns it as it came.
  for (int status : {301, 404, 500}) {
    server.respond(status, status == 500 ? "boom" : "");
    auto answer = client().send(request("GET", server.url("/")));
    ASSERT_TRUE(answer.has_value()) << answer.error().message;
    EXPECT_EQ(answer->status, status);
    EXPECT_EQ(answer->body, status == 500 ? "boom" : "");
  }
}

// Each request has a body, even the GET, so all four take the branch of prepare that sends the
// body as a POST and then replaces the method's name.
TEST(HttpClient, OtherMethodsCarryTheirName) {
  LocalHttpServer server;
  for (std::string method : {"GET", "PUT", "DELETE", "PATCH"}) {
    auto answer = client().send(request(method, server.url("/m"), "b"));
    ASSERT_TRUE(answer.has_value()) << answer.error().message;
    EXPECT_EQ(server.requests().back().method, method);
  }
}

TEST(HttpClient, RefusedConnectionIsAnError) {
  // The inner scope yields a port number that was just in use and ends the server before the
  // request is made, so the test counts on nothing listening there any more.
  int port;
  {
    LocalHttpServer server;
    port = server.port();
  }
  auto answer = client().send(request("GET", fmt::format("http://127.0.0.1:{}/", port)));
  ASSERT_FALSE(answer.has_value());
  EXPECT_FALSE(answer.error().message.empty());
}

TEST(HttpClient, SilentServerEndsInATimeOutError) {
  // Accepted by the kernel's backlog, never answered.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  // The port is left at 0, so the kernel picks a free one; getsockname reads it back for the URL.
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);

  auto answer =
      client(std::chrono::milliseconds(200))
          .send(request("GET", fmt::format("http://127.0.0.1:{}/", ntohs(address.sin_port))));
  ::close(listener);
  ASSERT_FALSE(answer.has_value());
  // Leaving out the first letter matches both "Timed out" and "timed out", so the check does not
  // depend on how libcurl capitalises its text.
  EXPECT_NE(answer.error().message.find("imed out"), std::string::npos) << answer.error().message;
}

// The first three requests fail in prepare, for a line break in a value, a blank in a header name
// and a blank in the method. The fourth fails in the transfer, as only http and https are allowed.
// The server's empty list shows that none was sent.
TEST(HttpClient, RefusesHeaderInjectionAndOtherSchemes) {
  LocalHttpServer server;
  EXPECT_FALSE(client().send(request("GET", server.url("/"), "", {{"X-A", "1\r\nX-B: 2"}})));
  EXPECT_FALSE(client().send(request("GET", server.url("/"), "", {{"X A", "1"}})));
  EXPECT_FALSE(client().send(request("GET /x", server.url("/"))));
  EXPECT_FALSE(client().send(request("GET", "file:///etc/passwd")));
  EXPECT_TRUE(server.requests().empty());
}

TEST(HttpClient, NonPositiveTimeOutCannotBuildAClient) {
  // libcurl would read 0 ms as no limit at all, so create has to refuse it.
  EXPECT_FALSE(HttpClient::create({.timeout = std::chrono::milliseconds(0)}).has_value());
}

TEST(RequireSecureUrl, HttpsAnywhereHttpOnlyOnLoopback) {
  struct Case {
    const char* url;
    bool ok;
  };
  const Case cases[] = {
      {"https://api.example.com", true},  {"https://api.example.com/v1", true},
      {"http://127.0.0.1:8080", true},    {"http://127.5.6.7", true},
      {"http://localhost:1234", true},    {"http://[::1]:99", true},
      {"http://api.example.com", false},  {"http://127.0.0.1.evil.example", false},
      {"http://127.evil.example", false}, {"http://127.0.0.1@evil.example", false},
      {"ftp://127.0.0.1", false},         {"not a url", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(require_secure_url(c.url).has_value(), c.ok) << c.url;
}

TEST(UrlSchemeAndHost, ReadAsTheClientReadsThem) {
  // The user name and port are left out of the result. In the third case the # begins the
  // fragment, so the host is a.example, although a reader looking for the last @ would find
  // b.example.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"HTTP://User@Box.Local:8080/v1", "http|box.local"},
      {"http://[::1]:80/", "http|::1"},
      {"https://a.example#@b.example/", "https|a.example"},
      {"no-scheme.example/v1", std::nullopt},
  };
  for (const auto& [url, expected] : cases) {
    const auto parts = url_scheme_and_host(url);
    EXPECT_EQ(parts ? std::optional(parts->scheme + "|" + parts->host) : std::nullopt, expected)
        << url;
  }
}

TEST(ParseUrl, PortsDefaultByScheme) {
  // The first case writes no port and gets 443 from its scheme; its query is not part of the path.
  // The second has no path and gets "/".
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"https://Hooks.Example/services/x?y=1", "https|hooks.example|443|/services/x"},
      {"http://127.0.0.1:8080", "http|127.0.0.1|8080|/"},
      {"https://[::1]:4443/a", "https|::1|4443|/a"},
      {"not a url", std::nullopt},
  };
  for (const auto& [url, expected] : cases) {
    const auto parts = parse_url(url);
    EXPECT_EQ(parts ? std::optional(fmt::format("{}|{}|{}|{}", parts->scheme, parts->host,
                                                parts->port, parts->path))
                    : std::nullopt,
              expected)
        << url;
  }
}

TEST(ResolveUrl, LocationsReadAgainstTheirRequest) {
  // In order: a path from the root, which also drops the base's query; a name that replaces the
  // last path segment; a full URL, which ignores the base; a reference with only a host, which
  // takes the base's scheme; and a base that does not parse.
  const std::tuple<const char*, const char*, std::optional<std::string>> cases[] = {
      {"http://a.example/hooks/one?x=1", "/two", "http://a.example/two"},
      {"http://a.example/hooks/one", "two?y=2", "http://a.example/hooks/two?y=2"},
      {"http://a.example/one", "https://b.example:8443/x", "https://b.example:8443/x"},
      {"http://a.example/one", "//c.example/z", "http://c.example/z"},
      {"not a url", "/x", std::nullopt},
  };
  for (const auto& [base, reference, expected] : cases)
    EXPECT_EQ(resolve_url(base, reference), expected) << base << " + " << reference;
}

TEST(HttpClientStream, HandsOverTheHeadThenTheBodyInPieces) {
  LocalHttpServer server;
  const std::string body(300000, 'b');
  server.respond(200, body, {"X-Kind: pack"});
  // Passing nullopt lifts the default limit of 30 seconds on the whole exchange, as a caller with
  // a long download would.
  auto streamer = HttpClient::create({.timeout = std::nullopt});
  ASSERT_TRUE(streamer);

  ResponseHead head;
  std::string received;
  StreamHandler handler;
  handler.on_head = [&](const ResponseHead& h) {
    // The head is copied because the reference leads to state inside the running exchange, which
    // is gone once stream returns.
    head = h;
    return true;
  };
  handler.on_chunk = [&](std::string_view chunk) {
    // The chunk is a view of libcurl's buffer and valid only during the call, so its bytes are
    // appended to a string of the test's own.
    received.append(chunk);
    return true;
  };
  auto ended = streamer->stream(request("GET", server.url("/pack.zip")), handler);

  ASSERT_TRUE(ended) << ended.error().message;
  EXPECT_EQ(*ended, StreamEnd::Complete);
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.content_length, body.size());
  EXPECT_EQ(received, body);
}

TEST(HttpClientStream, AHandlerOrTheCancelFlagCanStopIt) {
  LocalHttpServer server;
  server.respond(404, "missing");
  auto streamer = HttpClient::create({.timeout = std::nullopt});
  StreamHandler refuse;
  // Declining any status but 200 ends the exchange at the headers, so the 404 comes back as
  // Stopped and not as an error.
  refuse.on_head = [](const ResponseHead& h) { return h.status == 200; };
  EXPECT_EQ(streamer->stream(request("GET", server.url("/x")), refuse), StreamEnd::Stopped);

  server.script("/slow", {{.body = std::string(5000, 's'), .stall_after = 10}});
  std::atomic<bool> cancel{false};
  StreamHandler cancellable;
  // The handler raises the flag but still returns true, so the end must come from the cancelled
  // function; returning false would give Stopped instead. With no time-out set, nothing else would
  // end the wait.
  cancellable.on_chunk = [&](std::string_view) {
    cancel = true;
    return true;
  };
  cancellable.cancelled = [&] { return cancel.load(); };
  EXPECT_EQ(streamer->stream(request("GET", server.url("/slow")), cancellable),
            StreamEnd::Cancelled);
}

TEST(HttpClientStream, SilenceLongerThanTheReadTimeOutIsAnError) {
  LocalHttpServer server;
  server.script("/stall", {{.body = std::string(5000, 's'), .stall_after = 10}});
  auto streamer =
      HttpClient::create({.timeout = std::nullopt, .read_timeout = std::chrono::milliseconds(200)});
  bool had_head = false;
  StreamHandler handler;
  handler.on_head = [&](const ResponseHead& head) {
    had_head = true;
    // The announced length is the full 5000 bytes, although the body never arrives in full.
    EXPECT_EQ(head.content_length, 5000u);
    return true;
  };
  auto ended = streamer->stream(request("GET", server.url("/stall")), handler);
  ASSERT_FALSE(ended);
  EXPECT_TRUE(had_head);
  // This wording comes from the client's own silence check, not from libcurl, and names the
  // configured limit, not the time actually waited.
  EXPECT_EQ(ended.error().message, "no data received for 200 ms");
}

TEST(HttpClientStream, FailuresTellRefusedConnectionsAndTimeOutsApart) {
  int closed_port;
  {
    LocalHttpServer server;
    closed_port = server.port();
  }
  LocalHttpServer server;
  server.script("/stall", {{.body = std::string(5000, 's'), .stall_after = 10}});
  server.script("/cut", {{.body = std::string(5000, 's'), .stall_after = 10}});
  auto streamer =
      HttpClient::create({.timeout = std::nullopt, .read_timeout = std::chrono::milliseconds(200)});
  ASSERT_TRUE(streamer);

  auto refused = streamer->stream_classified(
      request("GET", fmt::format("http://127.0.0.1:{}/", closed_port)), {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, TransferFailure::Connect) << refused.error().message;

  auto silent = streamer->stream_classified(request("GET", server.url("/stall")), {});
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error().kind, TransferFailure::TimedOut);
  EXPECT_EQ(silent.error().message, "no data received for 200 ms");

  // This client has an overall limit but no read time-out, so the failure comes from libcurl's
  // time-out code and not from the silence check. Both must end up as the same kind.
  auto whole = HttpClient::create({.timeout = std::chrono::milliseconds(200)});
  auto overall = whole->stream_classified(request("GET", server.url("/cut")), {});
  ASSERT_FALSE(overall);
  EXPECT_EQ(overall.error().kind, TransferFailure::TimedOut) << overall.error().message;

  EXPECT_EQ(client()
                .stream(request("GET", fmt::format("http://127.0.0.1:{}/", closed_port)), {})
                .error()
                .message,
            refused.error().message);
}

TEST(ReasonPhrase, StandardCodesHaveTheirPhrase) {
  EXPECT_EQ(reason_phrase(404), "Not Found");
  EXPECT_EQ(reason_phrase(503), "Service Unavailable");
  // 499 is not in the table and shows the empty result for an unlisted code.
  EXPECT_EQ(reason_phrase(499), "");
}

} // namespace
} // namespace vorma::app::http

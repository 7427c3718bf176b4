// The client's certificate options, over the tests' TLS server.
#include <gtest/gtest.h>

#include "app/http/http_client.h"
#include "app/http/testing/local_tls_server.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::http {
namespace {

using testing::LocalTlsServer;

// Sends one fixed POST through a new client, so that the tests differ only in the certificate
// options and the server's answers. Each test then compares what the client got back with what the
// server recorded.
Result<Response> post(const LocalTlsServer& server, ClientOptions options) {
  VORMA_ASSIGN_OR_RETURN(auto client, HttpClient::create(std::move(options)));
  return client.send({.method = "POST",
                      .url = server.url("/hook?x=1"),
                      .headers = {{"Content-Type", "application/json"}},
                      .body = R"({"a":1})"});
}

TEST(HttpClientTls, TrustedBundleReachesTheServerAndItRecordsTheRequest) {
  vorma::testing::TempFolder dir("vorma-tls");
  LocalTlsServer server;
  server.respond(201, "made", {"X-Answer: 1"});

  // Verification stays on here: the bundle holds the server's own self-signed certificate, and
  // url() names localhost, as the certificate does.
  auto answer = post(server, {.ca_file = server.write_ca_bundle(dir.path() / "ca.pem")});

  ASSERT_TRUE(answer.has_value()) << answer.error().message;
  EXPECT_EQ(answer->status, 201);
  EXPECT_EQ(answer->body, "made");
  EXPECT_EQ(answer->header("X-Answer"), "1");
  auto requests = server.requests();
  // No wait is needed, because the server records a request before it sends the answer.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/hook?x=1");
  // Names are lowered on reading and compared exactly, so only the lower-case form matches.
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  EXPECT_EQ(requests[0].body, R"({"a":1})");
}

TEST(HttpClientTls, SelfSignedCertificateIsRefusedUnlessVerificationIsOff) {
  LocalTlsServer server;
  server.respond(200, "ok");

  auto checked = post(server, {});
  ASSERT_FALSE(checked.has_value());
  // A failed handshake yields no stream, so the handler returns before recording anything.
  EXPECT_EQ(server.requests().size(), 0u);

  auto unchecked = post(server, {.verify_tls = false});
  ASSERT_TRUE(unchecked.has_value()) << unchecked.error().message;
  EXPECT_EQ(unchecked->status, 200);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(HttpClientTls, ScriptedAnswersComeInTurn) {
  LocalTlsServer server;
  server.script("/hook?x=1", {{.status = 503}, {.status = 200, .body = "fine"}});
  // The 503 is popped, but the last answer stays in the script, so the third post gets 200 again.
  for (long expected : {503L, 200L, 200L}) {
    auto answer = post(server, {.verify_tls = false});
    ASSERT_TRUE(answer.has_value()) << answer.error().message;
    EXPECT_EQ(answer->status, expected);
  }
  EXPECT_EQ(server.request_count("/hook?x=1"), 3u);
}

} // namespace
} // namespace vorma::app::http

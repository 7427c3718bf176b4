/*
 * Checks how override addresses are read and when the environment's one is used instead of the
 * built-in server.
 */
#include "app/sync/endpoint/sync_endpoint.h"

#include <gtest/gtest.h>

#include "app/llm/cli_agent/testing/stand_in_tools.h"

namespace vorma::app::sync {
namespace {

TEST(SyncEndpointTest, OverridesAreReadWithTheirTlsFlag) {
  struct Case {
    const char* base;
    std::optional<SyncEndpoint> expected;
  };
  // No expected value means that the override must be refused. The second case drops three slashes
  // but keeps the port, and the two loopback forms, by number and by name, both clear the TLS
  // flag.
  const Case cases[] = {
      {"https://sync.example.org", SyncEndpoint{"https://sync.example.org", true}},
      {"https://sync.example.org:8443///", SyncEndpoint{"https://sync.example.org:8443", true}},
      {"http://127.0.0.1:4100/", SyncEndpoint{"http://127.0.0.1:4100", false}},
      {"http://localhost:4100", SyncEndpoint{"http://localhost:4100", false}},
      {"http://sync.example.org", std::nullopt}, // plain http beyond the loopback
      {"wss://sync.example.org", std::nullopt},
      {"https://user@sync.example.org", std::nullopt},
      {"sync.example.org", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    auto parsed = parse_sync_base(c.base);
    if (c.expected) {
      ASSERT_TRUE(parsed) << parsed.error().message;
      EXPECT_EQ(*parsed, *c.expected);
    } else {
      EXPECT_FALSE(parsed);
    }
  }
}

TEST(SyncEndpointTest, AnUnacceptableOverrideFallsBackToTheBuiltInServer) {
  // Plain http to a host beyond the loopback is refused by the parser, so the variable must have
  // no effect.
  llm::testing::ScopedEnv env("VORMA_SYNC_BASE", "http://sync.example.org");
  EXPECT_EQ(sync_endpoint(), built_in_sync_endpoint());
  // The fallback itself must demand TLS, or a bad override could weaken the connection.
  EXPECT_TRUE(built_in_sync_endpoint().tls_required);
  EXPECT_TRUE(built_in_sync_endpoint().address.starts_with("https://"));
}

TEST(SyncEndpointTest, ALoopbackOverrideIsUsed) {
  llm::testing::ScopedEnv env("VORMA_SYNC_BASE", "http://127.0.0.1:9/");
  // The override wins, losing its trailing slash and clearing the flag.
  EXPECT_EQ(sync_endpoint(), (SyncEndpoint{"http://127.0.0.1:9", false}));
}

} // namespace
} // namespace vorma::app::sync

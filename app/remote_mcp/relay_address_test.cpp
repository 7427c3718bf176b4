#include "app/remote_mcp/relay_address.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/llm/cli_agent/testing/stand_in_tools.h"

namespace vorma::app::remote_mcp {
namespace {

TEST(RelayAddress, ReadsSafeBasesOnly) {
  struct Case {
    const char* base;
    std::optional<RelayEndpoint> expected;
  };
  const Case cases[] = {
      {"wss://relay.example", RelayEndpoint{true, "relay.example", 443}},
      {"wss://relay.example:8443/", RelayEndpoint{true, "relay.example", 8443}},
      {"ws://127.0.0.1:9000", RelayEndpoint{false, "127.0.0.1", 9000}},
      {"ws://localhost:9000/", RelayEndpoint{false, "localhost", 9000}},
      {"ws://[::1]:9000", RelayEndpoint{false, "::1", 9000}},
      {"ws://relay.example:9000", std::nullopt},
      {"ws://127.evil.example:9000", std::nullopt},
      {"https://relay.example", std::nullopt},
      {"wss://relay.example/other", std::nullopt},
      {"wss://relay.example/?id=1", std::nullopt},
      {"wss://user@relay.example", std::nullopt},
      {"wss://", std::nullopt},
      {"relay.example", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    auto parsed = parse_relay_base(c.base);
    if (c.expected) {
      ASSERT_TRUE(parsed) << parsed.error().message;
      EXPECT_EQ(*parsed, *c.expected);
    } else {
      EXPECT_FALSE(parsed);
    }
  }
}

TEST(RelayAddress, EnvironmentOverridesTheBuiltInRelayWhenSafe) {
  const RelayEndpoint built_in = [] {
    llm::testing::ScopedEnv unset("VORMA_RELAY_BASE", nullptr);
    return relay_endpoint();
  }();
  EXPECT_EQ(built_in, built_in_relay());
  EXPECT_TRUE(built_in.secure);
  {
    llm::testing::ScopedEnv local("VORMA_RELAY_BASE", "ws://127.0.0.1:8123");
    EXPECT_EQ(relay_endpoint(), (RelayEndpoint{false, "127.0.0.1", 8123}));
  }
  llm::testing::ScopedEnv plain("VORMA_RELAY_BASE", "ws://relay.example");
  EXPECT_EQ(relay_endpoint(), built_in);
}

TEST(RelayAddress, DerivedAddresses) {
  const RelayEndpoint local{false, "127.0.0.1", 9000};
  EXPECT_EQ(relay_authority(local), "127.0.0.1:9000");
  EXPECT_EQ(relay_authority({true, "relay.example", 443}), "relay.example");
  EXPECT_EQ(relay_authority({false, "::1", 80}), "[::1]");
  EXPECT_EQ(link_connect_target("00ff"), "/link/connect?id=00ff");
  EXPECT_EQ(relay_server_url(local), "http://127.0.0.1:9000/mcp");
  EXPECT_EQ(relay_server_url({true, "relay.example", 443}), "https://relay.example/mcp");

  const std::string test_link = add_to_claude_url(local);
  EXPECT_TRUE(test_link.ends_with("/customize/connectors?modal=add-custom-connector"
                                  "&connectorName=vorma-test"
                                  "&connectorUrl=http%3A%2F%2F127.0.0.1%3A9000%2Fmcp"))
      << test_link;
  const std::string production = add_to_claude_url(built_in_relay());
  EXPECT_NE(production.find("&connectorName=vorma&"), std::string::npos) << production;
  EXPECT_NE(production.find("connectorUrl=https%3A%2F%2F"), std::string::npos) << production;
}

} // namespace
} // namespace vorma::app::remote_mcp

/*
 * Checks the relay URL code in both directions with tables of inputs: an address and label against
 * the URL built or the failure given, and a relay URL against its parts or its refusal. Rows run
 * under `SCOPED_TRACE`, so a failed expectation names the input that caused it.
 */
#include <gtest/gtest.h>

#include "app/sync/relay/relay_link.h"
#include "app/sync/relay/relay_target.h"

namespace vorma::app::sync {
namespace {

using vorma::sync::PairingFailure;
using vorma::sync::PairingFailureKind;

// The failure expected whenever the address's scheme is refused, whichever scheme it was.
const PairingFailure kMustUseHttps{PairingFailureKind::Broken,
                                   "sync: the server address must use https"};

// `url` holds either the URL or the failure, so accepted and refused addresses share one table.
struct UrlCase {
  SyncEndpoint endpoint;
  std::string label;
  std::expected<std::string, PairingFailure> url;
};

TEST(PairRelayUrl, FollowsTheAddressRules) {
  const UrlCase cases[] = {
      {{"https://sync.example", true}, "ABCD2345", "wss://sync.example/v1/pair/ABCD2345/ws"},
      {{"https://sync.example/", true}, "ABCD2345", "wss://sync.example/v1/pair/ABCD2345/ws"},
      {{"https://sync.example:8443///", true},
       "0123WXYZ",
       "wss://sync.example:8443/v1/pair/0123WXYZ/ws"},
      {{"https://sync.example/base/", true},
       "ABCD2345",
       "wss://sync.example/base/v1/pair/ABCD2345/ws"},
      {{"https://sync.example", false}, "ABCD2345", "wss://sync.example/v1/pair/ABCD2345/ws"},
      {{"http://127.0.0.1:8080/", false}, "ABCD2345", "ws://127.0.0.1:8080/v1/pair/ABCD2345/ws"},
      {{"http://127.0.0.1:8080", true}, "ABCD2345", std::unexpected(kMustUseHttps)},
      {{"ws://127.0.0.1:8080", false}, "ABCD2345", std::unexpected(kMustUseHttps)},
      {{"wss://sync.example", true}, "ABCD2345", std::unexpected(kMustUseHttps)},
      {{"ftp://sync.example", false}, "ABCD2345", std::unexpected(kMustUseHttps)},
      {{"HTTPS://sync.example", true}, "ABCD2345", std::unexpected(kMustUseHttps)},
      {{"", false}, "ABCD2345", std::unexpected(kMustUseHttps)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.endpoint.address + (c.endpoint.tls_required ? " (tls required)" : ""));
    EXPECT_EQ(pair_relay_url(c.endpoint, c.label), c.url);
  }
}

// The label becomes part of the request path, so only the normal form of a
// room's name may reach it.
TEST(PairRelayUrl, RefusesALabelThatIsNotARoomName) {
  const PairingFailure invalid{PairingFailureKind::Broken, "pairing failed: invalid label"};
  // Each label breaks the form in one way, such as lower case, seven or nine characters, a slash,
  // a space or nothing at all. "ABCDI234" has the right length and case and fails for its letter
  // I.
  for (const char* label :
       {"abcd2345", "ABCD234", "ABCD23456", "ABCD/345", "../ABCDE", "ABCDI234", "ABCD 345", ""}) {
    SCOPED_TRACE(label);
    EXPECT_EQ(pair_relay_url({"https://sync.example", true}, label), std::unexpected(invalid));
  }
}

TEST(RelayTarget, SplitsTheUrlForTheConnection) {
  struct Case {
    std::string url;
    RelayTarget target;
  };
  const Case cases[] = {
      {"wss://sync.example/v1/pair/ABCD2345/ws",
       {true, "sync.example", 443, "sync.example", "/v1/pair/ABCD2345/ws"}},
      {"wss://Sync.Example:443/ws", {true, "sync.example", 443, "sync.example", "/ws"}},
      {"wss://sync.example:8443/ws", {true, "sync.example", 8443, "sync.example:8443", "/ws"}},
      {"ws://127.0.0.1:8080/ws", {false, "127.0.0.1", 8080, "127.0.0.1:8080", "/ws"}},
      {"ws://localhost/ws", {false, "localhost", 80, "localhost", "/ws"}},
      {"wss://[::1]:9443/ws", {true, "::1", 9443, "[::1]:9443", "/ws"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // `RelayTarget` has a defaulted comparison, so all five fields must match, and a refusal is
    // unequal to any target. "Sync.Example:443" thus also pins the lower-cased host and the
    // default port missing from the authority.
    EXPECT_EQ(relay_target(c.url), c.target);
  }
}

TEST(RelayTarget, RefusesWhatIsNotARelayUrl) {
  // The last two fail on the scheme before anything is parsed; 99999 is above the highest port,
  // 65535.
  for (const char* url : {"wss://", "wss://:443/ws", "wss://host:99999/ws", "wss://ho st/ws",
                          "https://sync.example/ws", "sync.example/ws"}) {
    SCOPED_TRACE(url);
    auto target = relay_target(url);
    // This must stop the test, since reading `error()` from a result that holds a value is
    // undefined.
    ASSERT_FALSE(target);
    EXPECT_EQ(target.error().kind, PairingFailureKind::Broken);
    // The reasons differ from case to case, so only their common prefix is checked.
    EXPECT_TRUE(target.error().text.starts_with("relay url: ")) << target.error().text;
  }
}

} // namespace
} // namespace vorma::app::sync

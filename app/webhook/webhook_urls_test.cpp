/*
 * Holds the two web-hook address checks to tables of addresses, each paired with the answer it
 * must get. The first two tests take the host lists from a default DeliveryOptions, so they pin
 * the shipped lists together with the matching rules. The last test passes lists of its own, to
 * show what a list entry can and cannot allow.
 */
#include "app/webhook/webhook_urls.h"

#include <gtest/gtest.h>

#include "app/webhook/sender.h"

namespace vorma::app::webhook {
namespace {

// The url is also streamed into the failure message, since all rows share one EXPECT line.
struct UrlCase {
  const char* url;
  bool expected;
};

TEST(DiscordWebhookUrl, OwnHostsOrTheirSubdomainsOverHttpsWithTheHookPath) {
  const auto hosts = DeliveryOptions{}.discord_hosts;
  for (const auto& [url, expected] : std::vector<UrlCase>{
           {"https://discord.com/api/webhooks/1/abc", true},
           {"https://discordapp.com/api/webhooks/1/abc", true},
           {"https://ptb.discord.com/api/webhooks/1/abc", true},
           {"https://DISCORD.com/api/webhooks/1/abc", true},
           {"https://discord.com:8443/api/webhooks/1/abc", true},
           {"http://ptb.discord.com/api/webhooks/1/abc", false},
           {"https://discord.com/api/webhook/1", false},
           {"https://discord.com/", false},
           {"https://evildiscord.com/api/webhooks/1/abc", false},
           {"https://discord.com.evil.example/api/webhooks/1/abc", false},
           {"https://discord.com@evil.example/api/webhooks/1/abc", false},
           {"https://162.159.128.233/api/webhooks/1/abc", false},
           {"https://[2606:4700::1]/api/webhooks/1/abc", false},
           {"not a url", false},
           {"", false},
       }) {
    EXPECT_EQ(is_discord_webhook_url(url, hosts), expected) << url;
  }
}

// The "eu." row would pass under the Discord rule; here the host must equal a listed one.
TEST(SlackWebhookUrl, ExactlyTheHostOverHttpsWithAServicesOrTriggersPath) {
  const auto hosts = DeliveryOptions{}.slack_hosts;
  for (const auto& [url, expected] : std::vector<UrlCase>{
           {"https://hooks.slack.com/services/T0/B0/x", true},
           {"https://hooks.slack.com/triggers/T0/1/x", true},
           {"https://Hooks.Slack.com/services/T0/B0/x", true},
           {"http://hooks.slack.com/services/T0/B0/x", false},
           {"https://eu.hooks.slack.com/services/T0/B0/x", false},
           {"https://hooks.slack.com/api/x", false},
           {"https://hooks.slack.com.evil.example/services/x", false},
           {"https://3.3.3.3/services/x", false},
           {"ftp://hooks.slack.com/services/x", false},
       }) {
    EXPECT_EQ(is_slack_webhook_url(url, hosts), expected) << url;
  }
}

TEST(WebhookHostTables, AnIpNumberNeverPassesEvenWhenListed) {
  EXPECT_FALSE(is_slack_webhook_url("https://127.0.0.1:4000/services/x", {"127.0.0.1"}));
  EXPECT_FALSE(is_discord_webhook_url("https://127.0.0.1/api/webhooks/1", {"127.0.0.1"}));
  EXPECT_TRUE(is_slack_webhook_url("https://localhost:4000/services/x", {"localhost"}));
  EXPECT_TRUE(is_discord_webhook_url("https://localhost:4000/api/webhooks/1", {"localhost"}));
}

} // namespace
} // namespace vorma::app::webhook

/*
 * Checks link extraction, the choice of the join link and the provider id list on short texts with
 * made-up links.
 */
#include "app/calendar/event_text.h"

#include <gtest/gtest.h>

namespace vorma::app::calendar {
namespace {

TEST(EventTextTest, CandidatesStopAtDelimitersAndLoseTrailingPunctuation) {
  // Each link ends differently: the first loses its comma as trailing punctuation, the second
  // stops at ")" and the third stops at ">" and then loses the "?".
  const auto found = extract_url_candidates(
      "Join http://a.example/x, or (https://meet.google.com/abc-defg-hij). <https://b.example/y?>");
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0], "http://a.example/x");
  EXPECT_EQ(found[1], "https://meet.google.com/abc-defg-hij");
  EXPECT_EQ(found[2], "https://b.example/y");
  EXPECT_TRUE(extract_url_candidates("no links here").empty());
}

TEST(EventTextTest, TheJoinLinkPrefersAnyServiceOverSlack) {
  const std::string huddle = "https://app.slack.com/huddle/T1/C2";
  const std::string zoom = "https://acme.zoom.us/j/1";
  EXPECT_EQ(find_meeting_url_in_text(std::nullopt, huddle, ""), huddle);
  EXPECT_EQ(find_meeting_url_in_text(std::nullopt, huddle + " " + zoom, ""), zoom);
  // Even as the direct link, Slack gives way to a Zoom link in the last text searched.
  EXPECT_EQ(find_meeting_url_in_text(std::string_view(huddle), "", zoom), zoom);
  // A direct link of another service wins over the Zoom link in the text.
  EXPECT_EQ(find_meeting_url_in_text(std::string_view("https://teams.microsoft.com/l/x"), zoom, ""),
            "https://teams.microsoft.com/l/x");
  EXPECT_EQ(find_meeting_url_in_text(std::nullopt, "https://example.com", ""), std::nullopt);
}

TEST(EventTextTest, ProviderIdsAreSortedAndDistinct) {
  auto ids = providers_in_texts({"https://acme.zoom.us/j/1 https://meet.google.com/x",
                                 "https://us02web.zoom.us/j/2"});
  // Zoom is counted once per link here; only `join_provider_ids` removes the repeat.
  EXPECT_EQ(ids.size(), 3u);
  EXPECT_EQ(join_provider_ids(ids), "meet,zoom");
  EXPECT_EQ(join_provider_ids({}), std::nullopt);
}

} // namespace
} // namespace vorma::app::calendar

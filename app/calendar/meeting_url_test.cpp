/*
 * Pins link detection, the provider id list and the label lookup with tables of inputs and
 * expected results. The functions are pure, so the cases share no state and their order does not
 * matter. Each loop prints the failing input, since one EXPECT line serves a whole table.
 */
#include "app/calendar/meeting_url.h"

#include <gtest/gtest.h>

namespace vorma::app::calendar {
namespace {

struct UrlCase {
  const char* link;
  // Empty when the link must not be recognised.
  std::optional<std::string_view> provider;
};

TEST(DetectMeetingUrl, RecognisesTheServicesByHostAndPath) {
  const UrlCase cases[] = {
      {"https://meet.google.com/abc-defg-hij", "meet"},
      {"https://us02web.zoom.us/j/123?pwd=x", "zoom"},
      {"https://acme.webex.com/meet/jo", "webex"},
      {"https://teams.microsoft.com/l/meetup-join/1", "teams"},
      {"https://teams.live.com/meet/9", "teams"},
      {"https://whereby.com/room", "whereby"},
      {"https://meet.jit.si/Room", "jitsi"},
      {"http://zoom.us/j/1", "zoom"},
      // Host compared without case, scheme not.
      {"https://Meet.GOOGLE.com/x", "meet"},
      {"HTTPS://meet.google.com/x", std::nullopt},
      {"meet.google.com/abc", std::nullopt},
      // User information and port are ignored; surrounding space is trimmed.
      {"https://me:pw@zoom.us:443/j/1", "zoom"},
      {" \t https://zoom.us/j/1 \n", "zoom"},
      // A host that only ends with the text, continues past it, or has a trailing dot.
      {"https://notzoom.us/j/1", std::nullopt},
      {"https://zoom.us.evil.com/j/1", std::nullopt},
      {"https://zoom.us./j/1", std::nullopt},
      {"https:///j/1", std::nullopt},
      {"https://zoom.us/j/1).", "zoom"},
      // Slack joins only through a huddle path with something after it.
      {"https://app.slack.com/huddle/T1/C2", "slack"},
      {"https://app.slack.com/huddle/", std::nullopt},
      {"https://app.slack.com/client/T1", std::nullopt},
      {"https://app.slack.com/huddle/?x=1", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(detect_meeting_url(c.link), c.provider) << c.link;
}

TEST(DetectMeetingUrl, ProviderIdsAreTheSevenServices) {
  EXPECT_EQ(conferencing_provider_ids().size(), 7u);
  EXPECT_TRUE(is_conferencing_provider("whereby"));
  // Ids are compared exactly: unlike a link, an id is neither lowered nor trimmed.
  EXPECT_FALSE(is_conferencing_provider("Zoom"));
  EXPECT_FALSE(is_conferencing_provider(" zoom"));
}

TEST(ConferencingProviderLabel, NamesRecognisedLinksElseKeepsTheFallback) {
  struct Case {
    std::optional<std::string> link;
    std::optional<std::string> fallback;
    std::optional<std::string> label;
  };
  // In the first case the link's "Zoom" wins over the fallback "Slack". "FaceTime" is no provider
  // label, which shows that a fallback is returned unchecked, and an absent one stays absent.
  const Case cases[] = {
      {"https://us02web.zoom.us/j/1", "Slack", "Zoom"},
      {"https://zoom.us/j/1", std::nullopt, "Zoom"},
      {"https://meet.google.com/abc", std::nullopt, "Google Meet"},
      {"https://teams.live.com/meet/9", std::nullopt, "Teams"},
      {"https://app.slack.com/huddle/T1/C2", std::nullopt, "Slack"},
      {"https://example.com/call", "FaceTime", "FaceTime"},
      {"https://example.com/call", std::nullopt, std::nullopt},
      {std::nullopt, "Zoom", "Zoom"},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(conferencing_provider_label(c.link, c.fallback), c.label)
        << c.link.value_or("<none>") << " / " << c.fallback.value_or("<none>");
}

} // namespace
} // namespace vorma::app::calendar

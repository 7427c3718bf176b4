/*
 * Runs with_meet_account over a table of links and compares whole strings, so that a change to any
 * untouched part of a link shows up as well.
 */
#include "app/meetings/meet_link.h"

#include <gtest/gtest.h>

namespace vorma::app::meetings {
namespace {

TEST(MeetLink, RewritesOnlyGoogleMeetLinksWithAnAccount) {
  struct Case {
    const char* url;
    const char* account;
    const char* expected;
  };
  // The rewritten links cover repeated authuser pairs, a fragment, a host in capitals, a missing
  // path, and user info with a port. The others must come back exactly as given: an empty account,
  // a different host, one that merely begins with the Meet name, and texts that are not absolute
  // URLs. The account is encoded too, so "a b" becomes "a+b".
  const Case cases[] = {
      {"https://meet.google.com/abc-defg-hij?authuser=0&hs=122", "me@example.com",
       "https://meet.google.com/abc-defg-hij?hs=122&authuser=me%40example.com"},
      {"https://meet.google.com/abc-defg-hij", "me@example.com",
       "https://meet.google.com/abc-defg-hij?authuser=me%40example.com"},
      {"https://meet.google.com/abc?authuser=1&x=a+b&authuser=2#frag", "me@example.com",
       "https://meet.google.com/abc?x=a+b&authuser=me%40example.com#frag"},
      {"https://MEET.google.com/abc?q=%7e", "a b",
       "https://MEET.google.com/abc?q=%7E&authuser=a+b"},
      {"https://meet.google.com?authuser=0", "me@example.com",
       "https://meet.google.com/?authuser=me%40example.com"},
      {"https://meet.google.com/abc?authuser=0", "", "https://meet.google.com/abc?authuser=0"},
      {"https://zoom.us/j/1?authuser=0", "me@example.com", "https://zoom.us/j/1?authuser=0"},
      {"https://meet.google.com.evil.org/abc", "me@example.com",
       "https://meet.google.com.evil.org/abc"},
      {"meet.google.com/abc", "me@example.com", "meet.google.com/abc"},
      {"not a url at all", "me@example.com", "not a url at all"},
      {"https://user@meet.google.com:443/abc", "me@example.com",
       "https://user@meet.google.com:443/abc?authuser=me%40example.com"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(with_meet_account(c.url, c.account), c.expected) << c.url;
}

} // namespace
} // namespace vorma::app::meetings

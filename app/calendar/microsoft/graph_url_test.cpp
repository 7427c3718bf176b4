/*
 * Checks how Graph addresses are assembled and which paging links may be followed. Addresses are
 * compared as whole strings, because path segments and query values are escaped by different
 * rules.
 */
#include "app/calendar/microsoft/graph_url.h"

#include <gtest/gtest.h>

namespace vorma::app::calendar {
namespace {

constexpr std::string_view kRoot = "https://graph.microsoft.com/v1.0";

TEST(GraphUrlTest, SegmentsAreEncodedOneByOneAndQueriesAsForms) {
  // The "/" inside the id becomes %2F, so the id stays one segment. A space turns into %20 in the
  // path but "+" in the query, where "*" stays as it is.
  auto url = graph_url(kRoot, {"me", "calendars", "AAMk/a%b+c= d", "calendarView"},
                       {{"startDateTime", "2025-03-01T09:00:00Z"},
                        {"$top", "100"},
                        {"$select", "id,subject"},
                        {"q", "a b*"}});
  ASSERT_TRUE(url) << url.error().message;
  EXPECT_EQ(*url, "https://graph.microsoft.com/v1.0/me/calendars/AAMk%2Fa%25b%2Bc%3D%20d/"
                  "calendarView?startDateTime=2025-03-01T09%3A00%3A00Z&%24top=100&"
                  "%24select=id%2Csubject&q=a+b*");
}

TEST(GraphUrlTest, DotSegmentsAreSkippedAndEmptyQueriesLeftOut) {
  auto url = graph_url(kRoot, {"me", ".", "..", "calendars"}, {});
  ASSERT_TRUE(url);
  EXPECT_EQ(*url, "https://graph.microsoft.com/v1.0/me/calendars");
  // The root's trailing slash must not produce "//me".
  auto loopback = graph_url("http://127.0.0.1:4567/v1.0/", {"me"}, {{"a", "1"}});
  ASSERT_TRUE(loopback);
  EXPECT_EQ(*loopback, "http://127.0.0.1:4567/v1.0/me?a=1");
  // Non-ASCII text is escaped byte by byte, so the two UTF-8 bytes of "é" give %C3%A9.
  EXPECT_EQ(encode_path_segment("caf\xc3\xa9@x#y"), "caf%C3%A9%40x%23y");
}

TEST(GraphUrlTest, UnusableRootsAreUnexpectedFailures) {
  // The last root is only a path: without a host there is nothing to append to.
  for (std::string_view root : {"not a url", "", "/v1.0"}) {
    auto url = graph_url(root, {"me"}, {});
    ASSERT_FALSE(url) << root;
    EXPECT_EQ(url.error().kind, CalendarErrorKind::Unexpected);
    EXPECT_FALSE(url.error().message.empty());
  }
}

TEST(GraphUrlTest, NextLinksMustStayOnTheServiceHostOverItsScheme) {
  const std::string link =
      "https://graph.microsoft.com/v1.0/me/calendars/x/calendarView?%24skiptoken=abc&%24top=100";
  EXPECT_EQ(check_graph_next_link(kRoot, link), link);
  // Letter case and port do not count in the host comparison.
  EXPECT_TRUE(check_graph_next_link(kRoot, "https://GRAPH.microsoft.com:8443/other"));
  // The host must match as a whole, so a longer name that merely begins with it fails. A relative
  // link has no host and fails too.
  for (std::string_view away :
       {"https://evil.example/v1.0/me/calendars?x", "http://graph.microsoft.com/v1.0/me/calendars",
        "https://graph.microsoft.com.evil.example/v1.0", "/v1.0/me/calendars?$skiptoken=1",
        "not a link"}) {
    auto checked = check_graph_next_link(kRoot, away);
    ASSERT_FALSE(checked) << away;
    EXPECT_EQ(checked.error().kind, CalendarErrorKind::FetchFailed);
    EXPECT_EQ(checked.error().message, "nextLink points away from graph.microsoft.com");
  }
  // Plain http passes here because the root itself uses it.
  EXPECT_TRUE(check_graph_next_link("http://127.0.0.1:5000/v1.0", "http://127.0.0.1:5000/v1.0/p2"));
  // Hosts are compared by name, not by the machine they reach.
  EXPECT_FALSE(check_graph_next_link("http://127.0.0.1:5000/v1.0", "http://localhost:5000/p2"));
}

} // namespace
} // namespace vorma::app::calendar

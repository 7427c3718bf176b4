/*
 * Runs the Google provider against a local HTTP server and checks both directions: the request
 * targets and headers it sends, and the records or errors it makes of the answers. The fixture
 * stores one token bundle in memory, and `provider()` builds a provider on that store, the
 * server's address, a fixed clock and a recording sleeper. A test sets up the answers first, makes
 * its calls, and then compares the results with what the server, the store and the sleeper
 * recorded. The last test calls `google_status_error` directly and needs none of this.
 */
#include "app/calendar/google/google_provider.h"

#include <gtest/gtest.h>

#include "app/calendar/oauth_account.h"
#include "app/http/form_encoding.h"
#include "app/http/testing/local_http_server.h"
#include "app/text/sha256.h"
#include "platform/credentials/testing/memory_store.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/recording_sleeper.h"

namespace vorma::app::calendar {
namespace {

using http::testing::CannedResponse;
using http::testing::LocalHttpServer;

// The fraction is there to be dropped: `events_target` expects a window from 09:30:00 sharp to the
// same time 168 hours later, on 2025-03-11.
constexpr double kNow = 1741080600.7; // 2025-03-04T09:30:00.7Z
constexpr std::string_view kConnection = "conn-1";

// Used both to script answers and to compare requests, as one whole string, so the order of the
// parameters and the escaping of the field mask count too.
const std::string kListTarget =
    "/calendar/v3/users/me/calendarList?maxResults=100&showHidden=false&showDeleted=false"
    "&fields=nextPageToken%2Citems%28id%2Csummary%2CsummaryOverride%2Cprimary%2Cselected%2C"
    "accessRole%29";

// The events request of a calendar whose id encodes as `segment`, at kNow.
std::string events_target(std::string_view segment) {
  // The window is fixed at 168 hours, so a test that expects this target must pass 168.0 to
  // `list_events`. `segment` goes in as given; the caller has already encoded it.
  return "/calendar/v3/calendars/" + std::string(segment) +
         "/events?singleEvents=true&orderBy=startTime&timeMin=2025-03-04T09%3A30%3A00Z"
         "&timeMax=2025-03-11T09%3A30%3A00Z&maxResults=250&fields=" +
         http::form_encode("nextPageToken,nextSyncToken,items(id,status,summary,description,"
                           "location,start,end,hangoutLink,recurringEventId,conferenceData("
                           "entryPoints(entryPointType,uri)),attendees(email,displayName,"
                           "responseStatus,self,organizer),organizer(email,displayName,self))");
}

// `extra` holds further JSON members without a leading comma. The id is pasted in unescaped, so it
// must not contain quotes or backslashes.
std::string event_json(std::string_view id, std::string_view extra = "") {
  return "{\"id\": \"" + std::string(id) +
         "\", \"start\": {\"dateTime\": \"2025-03-04T12:00:00Z\"}, \"end\": {\"dateTime\": "
         "\"2025-03-04T13:00:00Z\"}" +
         (extra.empty() ? "" : ", " + std::string(extra)) + "}";
}

CannedResponse ok(std::string body) { return {.status = 200, .body = std::move(body)}; }

// GoogleTest builds a new fixture per test, so requests, store calls and waits are counted from
// nothing each time.
class GoogleProviderTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The expiry is the start of 2100, far ahead of `kNow`, so `tok-1` counts as fresh and no test
    // has to script the token URL. The tests that count `calls()` do not count this put: they
    // expect 1 after one token read and none without a read.
    store_->put(std::string(kOAuthService), oauth_bundle_account("google", kConnection),
                write_stored_bundle(StoredBundle{.access = "tok-1",
                                                 .refresh = "ref-1",
                                                 .expires_at = 4102444800.0,
                                                 .scope = std::nullopt,
                                                 .account_id = "sub-1"}));
  }

  // Builds a new provider on each call, while store and server stay the same. An empty `root`
  // selects the local server; a test passes its own root to point the provider elsewhere.
  std::shared_ptr<CalendarProvider> provider(std::string root = {}) {
    auto config = std::make_shared<auth::OAuthProviderConfig>();
    config->name = "google";
    config->token_url = server_.url("/token");
    config->client_id = "client-1";
    // The setup takes the sleeper as a plain pointer, so a provider made here must not outlive the
    // fixture.
    auto made = make_google_provider_with(
        std::string(kConnection),
        GoogleProviderSetup{.config = config,
                            .service_root = root.empty() ? server_.url("/calendar/v3") : root,
                            .store = store_,
                            .sleeper = &sleeper_,
                            .now = [] { return kNow; }});
    EXPECT_TRUE(made) << made.error().message;
    return made ? *made : nullptr;
  }

  // Targets include the query string and keep the server's order, so one comparison shows which
  // requests were made, in which order, and that there were no others.
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& request : server_.requests())
      out.push_back(request.target);
    return out;
  }

  LocalHttpServer server_;
  std::shared_ptr<credentials::testing::MemoryCredentialStore> store_ =
      std::make_shared<credentials::testing::MemoryCredentialStore>();
  vorma::testing::RecordingSleeper sleeper_;
};

TEST_F(GoogleProviderTest, CalendarListReadsEveryPageWithOneToken) {
  server_.script(kListTarget, {ok(R"({"nextPageToken": "p 2", "items": [
      {"id": "me@x.com", "summary": "Me", "primary": true, "selected": true, "accessRole": "owner"},
      {"id": "busy@x.com", "summary": "Busy", "accessRole": "freeBusyReader"},
      {"id": "team", "summary": "Team", "summaryOverride": "", "accessRole": "reader"}]})")});
  // The token `p 2` must come back form-encoded, with `+` for the space, after the otherwise
  // unchanged first target. `holidays` has no summary at all and is named by its id.
  server_.script(kListTarget + "&pageToken=p+2", {ok(R"({"items": [
      {"id": "holidays", "selected": true, "accessRole": "FreeBusyReader"}]})")});

  const auto calendars = provider()->list_calendars();
  ASSERT_TRUE(calendars) << calendars.error().message;
  // `holidays` is `selected` in the answer and still expects false for both flags, because the
  // page reader has no field for `selected`.
  EXPECT_EQ(*calendars,
            (std::vector<ProviderCalendar>{{"me@x.com", "Me", std::nullopt, true, true},
                                           {"team", "", std::nullopt, false, false},
                                           {"holidays", "holidays", std::nullopt, false, false}}));
  EXPECT_EQ(targets(), (std::vector<std::string>{kListTarget, kListTarget + "&pageToken=p+2"}));
  for (const auto& request : server_.requests()) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.header("authorization"), "Bearer tok-1");
    EXPECT_EQ(request.header("accept"), "application/json");
  }
  EXPECT_EQ(store_->calls().size(), 1u); // one token read serves both pages
}

TEST_F(GoogleProviderTest, EventsComeCalendarByCalendarThenPageByPage) {
  const std::string team = events_target("team%40group.calendar.google.com");
  // The cancelled event sits between two others, so the expected ids show that it is left out
  // without ending the page.
  server_.script(team, {ok("{\"nextPageToken\": \"n1\", \"items\": [" + event_json("t1") + "," +
                           event_json("t-cancelled", R"("status": "cancelled")") + "," +
                           event_json("t2") + "]}")});
  server_.script(team + "&pageToken=n1", {ok("{\"items\": [" + event_json("t3") + "]}")});
  server_.script(events_target("primary"),
                 {ok("{\"nextSyncToken\": \"sync\", \"items\": [" + event_json("p1") + "]}")});

  // All these events start at the same time, so the expected order comes from the calendars as
  // passed and from their pages, not from the start times.
  const auto page = provider()->list_events({"team@group.calendar.google.com", "primary"},
                                            std::string("stored-cursor"), 168.0);
  ASSERT_TRUE(page) << page.error().message;
  std::vector<std::string> ids;
  for (const auto& event : page->events)
    ids.push_back(event.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"t1", "t2", "t3", "p1"}));
  // The last answer did carry a `nextSyncToken`, but it is not handed out as a cursor.
  EXPECT_EQ(page->next_cursor, std::nullopt);
  // The cursor and the sync token are never sent.
  EXPECT_EQ(targets(),
            (std::vector<std::string>{team, team + "&pageToken=n1", events_target("primary")}));
}

TEST_F(GoogleProviderTest, ACalendarIdIsOnePercentEncodedPathSegment) {
  // One answer for whatever target is asked, so a wrong encoding shows in the comparison below.
  // `{}` is a readable page, since none of its fields is required.
  server_.respond(200, "{}");
  // Left raw, `#` would start a fragment, `?` the query and `/` a new segment. "é" is escaped byte
  // by byte as C3 and A9, while `.`, `~`, `_` and `-` stay as they are.
  const std::pair<std::string, std::string> cases[] = {
      {"a b#c/d@e?f+g", "a%20b%23c%2Fd%40e%3Ff%2Bg"},
      {"en.usa#holiday@group.v.calendar.google.com",
       "en.usa%23holiday%40group.v.calendar.google.com"},
      {"caf\xC3\xA9~x_y-z", "caf%C3%A9~x_y-z"},
      {"", ""},
  };
  for (const auto& [id, segment] : cases) {
    ASSERT_TRUE(provider()->list_events({id}, std::nullopt, 168.0)) << id;
    EXPECT_EQ(targets().back(), events_target(segment)) << id;
  }
  // An empty id is not refused: the request still goes out, with nothing between the two slashes.
  EXPECT_TRUE(targets().back().starts_with("/calendar/v3/calendars//events?"));
}

TEST_F(GoogleProviderTest, NoCalendarsMeansNoRequestAndNoToken) {
  const auto page = provider()->list_events({}, std::nullopt, 168.0);
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->events.empty());
  EXPECT_TRUE(server_.requests().empty());
  // The token is read only once there is a calendar to fetch, so an empty choice succeeds even
  // without stored credentials.
  EXPECT_TRUE(store_->calls().empty());
}

TEST_F(GoogleProviderTest, FailedAnswersBecomeTheirKinds) {
  struct Case {
    int status;
    CalendarErrorKind kind;
  };
  // 302 is in the list because success means 200-299 alone: a status below 400 can fail too.
  const Case cases[] = {
      {401, CalendarErrorKind::TokenRefreshFailure}, {403, CalendarErrorKind::ScopeMismatch},
      {404, CalendarErrorKind::FetchFailed},         {410, CalendarErrorKind::FetchFailed},
      {429, CalendarErrorKind::QuotaExceeded},       {500, CalendarErrorKind::NetworkFailure},
      {503, CalendarErrorKind::NetworkFailure},      {302, CalendarErrorKind::FetchFailed},
  };
  // One provider serves all the cases, so a failed call must leave it usable for the next one.
  auto google = provider();
  for (const auto& c : cases) {
    const std::string body = R"({"error": {"code": )" + std::to_string(c.status) + "}}";
    // This answer holds for every request until the next case, so a status that is retried, such
    // as 429, keeps failing until the provider gives up.
    server_.respond(c.status, body);
    const auto page = google->list_events({"primary"}, std::nullopt, 168.0);
    ASSERT_FALSE(page) << c.status;
    EXPECT_EQ(page.error(), (CalendarError{fmt::format("HTTP {}: {}", c.status, body), c.kind}));
    const auto calendars = google->list_calendars();
    ASSERT_FALSE(calendars) << c.status;
    EXPECT_EQ(calendars.error().kind, c.kind);
  }
}

TEST_F(GoogleProviderTest, ARateLimitThatClearsIsWaitedOut) {
  const std::string primary = events_target("primary");
  // The two answers are served in turn, so a request count of 2 means exactly one retry.
  server_.script(primary, {{.status = 429, .body = "slow down", .headers = {"Retry-After: 2"}},
                           ok("{\"items\": [" + event_json("p1") + "]}")});
  const auto page = provider()->list_events({"primary"}, std::nullopt, 168.0);
  ASSERT_TRUE(page) << page.error().message;
  EXPECT_EQ(page->events.size(), 1u);
  EXPECT_EQ(server_.request_count(primary), 2u);
  EXPECT_FALSE(sleeper_.waits().empty()); // waited through the sleeper, not for real
}

TEST_F(GoogleProviderTest, OneFailingCalendarFailsTheWholeCall) {
  server_.script(events_target("first"), {ok("{\"items\": [" + event_json("f1") + "]}")});
  server_.script(events_target("gone"), {{.status = 404, .body = "Not Found"}});
  const auto page = provider()->list_events({"first", "gone", "never"}, std::nullopt, 168.0);
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error(), (CalendarError{"HTTP 404: Not Found", CalendarErrorKind::FetchFailed}));
  // The calendars are read in order and the call stops at the first failure: `never` is not asked
  // for, and the event already read from `first` is not returned.
  EXPECT_EQ(server_.request_count(events_target("never")), 0u);
}

TEST_F(GoogleProviderTest, AnUnreadablePageIsAFetchFailure) {
  const CalendarError expected{"parse error: error decoding response body",
                               CalendarErrorKind::FetchFailed};
  // Three kinds of unreadable: not JSON, null in place of the list, and a number in place of an
  // id. The message is the same for all, so the reader's own reason does not show in it.
  for (std::string body : {"<html>", R"({"items": null})", R"({"items": [{"id": 1}]})"}) {
    server_.respond(200, body);
    const auto page = provider()->list_events({"primary"}, std::nullopt, 168.0);
    ASSERT_FALSE(page) << body;
    EXPECT_EQ(page.error(), expected) << body;
    const auto calendars = provider()->list_calendars();
    ASSERT_FALSE(calendars) << body;
    EXPECT_EQ(calendars.error(), expected) << body;
  }
}

TEST_F(GoogleProviderTest, APageTokenHandedBackUnchangedEndsTheListing) {
  // The request made with `same` is answered with `same` again. Following it would repeat that
  // request without end, so the call fails after the second page.
  server_.script(kListTarget, {ok(R"({"nextPageToken": "same", "items": []})")});
  server_.script(kListTarget + "&pageToken=same",
                 {ok(R"({"nextPageToken": "same", "items": []})")});
  const auto calendars = provider()->list_calendars();
  ASSERT_FALSE(calendars);
  EXPECT_EQ(calendars.error().kind, CalendarErrorKind::FetchFailed);
  EXPECT_EQ(server_.requests().size(), 2u);
}

TEST_F(GoogleProviderTest, TokenFailuresPassThroughBeforeAnyRequest) {
  // Undoes the put in `SetUp`, so the token lookup fails before there is anything to send.
  ASSERT_TRUE(store_->remove(kOAuthService, oauth_bundle_account("google", kConnection)));
  const auto page = provider()->list_events({"primary"}, std::nullopt, 168.0);
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error(), (CalendarError{"no tokens stored for this google connection",
                                         CalendarErrorKind::ConnectionRevoked}));
  const auto calendars = provider()->list_calendars();
  ASSERT_FALSE(calendars);
  EXPECT_EQ(calendars.error().kind, CalendarErrorKind::ConnectionRevoked);
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(GoogleProviderTest, AnUnreachableServiceIsANetworkFailure) {
  // The address comes from a server that is destroyed at the end of the block, so nothing should
  // be listening there when the provider connects.
  std::string root;
  {
    LocalHttpServer closed;
    root = closed.url("/calendar/v3");
  }
  const auto page = provider(root)->list_events({"primary"}, std::nullopt, 168.0);
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error().kind, CalendarErrorKind::NetworkFailure);
  EXPECT_EQ(page.error().message.find("tok-1"), std::string::npos);
}

TEST_F(GoogleProviderTest, TheDebugLineNamesCalendarsByDigestOnly) {
  server_.respond(200, "{\"items\": [" + event_json("e1") + "]}");
  // Must exist before the call and capture at debug level, or the line looked for below would not
  // be recorded.
  vorma::testing::LogCapture logs(log::Level::Debug);
  const std::string secret_id = "private-team@group.calendar.google.com";
  ASSERT_TRUE(provider()->list_events({secret_id, "primary"}, std::nullopt, 168.0));
  // Both calendars get the same one-event answer, which makes 2 events. The digests stand in the
  // order in which the calendars were passed.
  EXPECT_TRUE(logs.contains(fmt::format("Google [conn-1/{},{}]: fetched 2 event(s)",
                                        sha256_hex(secret_id, 4), sha256_hex("primary", 4))));
  // Goes through all captured lines, so neither the id nor the token may turn up in some other
  // message of the call.
  for (const auto& line : logs.lines()) {
    EXPECT_EQ(line.message.find(secret_id), std::string::npos) << line.message;
    EXPECT_EQ(line.message.find("tok-1"), std::string::npos) << line.message;
  }
}

TEST_F(GoogleProviderTest, ForgettingCredentialsDeletesTheBundle) {
  provider()->forget_credentials();
  EXPECT_EQ(store_->peek(std::string(kOAuthService), oauth_bundle_account("google", kConnection)),
            std::nullopt);
}

TEST(GoogleStatusErrorTest, TheBodyIsCutTo500BytesOnACharacterBoundary) {
  // Exactly 500 bytes pass whole, without "…". Of 600 bytes 500 remain, and the mark's three bytes
  // come on top of them.
  const std::string ascii_500(500, 'a');
  EXPECT_EQ(google_status_error(410, ascii_500).message, "HTTP 410: " + ascii_500);
  EXPECT_EQ(google_status_error(410, std::string(600, 'b')).message,
            "HTTP 410: " + std::string(500, 'b') + "\xE2\x80\xA6");
  // "é" would straddle byte 500: the cut moves back before it.
  const std::string straddling = std::string(499, 'c') + "\xC3\xA9" + "tail";
  EXPECT_EQ(google_status_error(500, straddling).message,
            "HTTP 500: " + std::string(499, 'c') + "\xE2\x80\xA6");
  EXPECT_EQ(google_status_error(410, ""),
            (CalendarError{"HTTP 410: ", CalendarErrorKind::FetchFailed}));
  // Bytes that are not text do not travel on into messages.
  EXPECT_EQ(google_status_error(502, "\xFF").message, "HTTP 502: \xEF\xBF\xBD");
}

} // namespace
} // namespace vorma::app::calendar

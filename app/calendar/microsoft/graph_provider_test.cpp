/*
 * Drives a GraphProvider against a local HTTP server that answers by exact request target, so
 * paging, account matching, error kinds and logging are checked through real requests. The fixture
 * shares one server, one in-memory credential store and one recording sleeper with the providers
 * it builds. A test scripts its answers first, then calls the provider, then compares the result
 * with the requests the server recorded. Event listing looks up the account address before it
 * reads any calendar view, so the owner target appears first in those request lists. Calendar
 * listing may learn the owner from the list itself and skip that lookup.
 */
#include "app/calendar/microsoft/graph_provider.h"

#include <gtest/gtest.h>

#include "app/http/testing/local_http_server.h"
#include "app/text/sha256.h"
#include "platform/credentials/testing/memory_store.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/recording_sleeper.h"

namespace vorma::app::calendar {
namespace {

using http::testing::CannedResponse;
using http::testing::LocalHttpServer;

// The provider's clock is set 0.7 s past this instant. The fraction must vanish from the window
// bounds in kViewQuery, while event times are still compared with the whole second.
constexpr double kMarch1At9 = 1740819600.0; // 2025-03-01T09:00:00Z
constexpr const char* kConnection = "conn-1";
// Must match the account under which the provider looks up its tokens: it contains the provider
// name "microsoft" and kConnection. With any other text the stored bundle would not be found and
// calls would fail as revoked.
constexpr const char* kBundleAccount = "vorma-oauth-microsoft-conn-1";

// Targets are compared as sent, escapes included. This one carries a plain "$", while the
// form-encoded queries below carry "%24", so the two spellings are not interchangeable.
const std::string kOwnerTarget = "/v1.0/me/calendar?$select=owner";
const std::string kCalendarsTarget =
    "/v1.0/me/calendars?%24top=100&%24select=id%2Cname%2CisDefaultCalendar%2Cowner";
// The window for the fixture's clock and a 168 hour span: 2025-03-01T09:00:00Z plus seven days
// gives 2025-03-08T09:00:00Z. A test that passes another span will not hit the targets built from
// this query.
const std::string kViewQuery =
    "startDateTime=2025-03-01T09%3A00%3A00Z&endDateTime=2025-03-08T09%3A00%3A00Z&%24top=100&"
    "%24select=id%2Csubject%2Cstart%2Cend%2CisAllDay%2CisCancelled%2CisOrganizer%2CseriesMasterId"
    "%2CresponseStatus%2ConlineMeeting%2ConlineMeetingUrl%2Clocation%2Cbody%2Corganizer%"
    "2Cattendees";

// The calendarView target of a calendar whose id encodes as `encoded_id`.
std::string view_target(std::string_view encoded_id) {
  // The id must arrive already percent-encoded. The tests write the encoding by hand, such as
  // "AAMk%2Fa%3D" for "AAMk/a=", so that the provider's own encoding is checked rather than
  // reused.
  return "/v1.0/me/calendars/" + std::string(encoded_id) + "/calendarView?" + kViewQuery;
}

// An event from 10:00 to 11:00 UTC on 2 March, titled "S " plus its id. `extra` is spliced in
// before the closing brace, so it must be empty or begin with a comma.
std::string timed_event(std::string_view id, std::string_view extra = "") {
  return fmt::format(
      R"({{"id":"{}","subject":"S {}","start":{{"dateTime":"2025-03-02T10:00:00.0000000","timeZone":"UTC"}},"end":{{"dateTime":"2025-03-02T11:00:00.0000000","timeZone":"UTC"}}{}}})",
      id, id, extra);
}

// The address goes in unescaped and untrimmed, which lets tests supply padded, mixed-case or blank
// owners.
std::string owner_body(std::string_view address) {
  return fmt::format(R"({{"@odata.context":"x","owner":{{"name":"Me","address":"{}"}}}})", address);
}

class GraphProviderTest : public ::testing::Test {
protected:
  // Gives each test a usable token and a known account. The expiry lies decades after the test
  // clock, so "tok-1" is sent as stored and no request to the token address shows up in the
  // recorded targets.
  void SetUp() override {
    store_->put("vorma-oauth", kBundleAccount,
                R"({"access":"tok-1","refresh":"ref-1","expires_at":4102444800.0,)"
                R"("scope":"Calendars.Read","account_id":"sub-1"})");
    // The answer for targets without a script, so a wrongly built address surfaces as a 404
    // failure instead of passing unnoticed.
    server_.respond(404, R"({"error":{"code":"NotScripted"}})");
    // The padding and capitals are deliberate: attendee matching has to ignore both. Tests that
    // need another owner answer script this target again.
    server_.script(kOwnerTarget, {{.status = 200, .body = owner_body(" Me@Example.com ")}});
  }

  // Builds a new provider on each call, with no account address remembered. Tests about what is
  // kept between calls must hold on to one instance. The provider is given a pointer to the
  // fixture's sleeper, so it must not outlive the fixture.
  std::shared_ptr<GraphProvider> provider() {
    auto config = std::make_shared<auth::OAuthProviderConfig>();
    config->name = "microsoft";
    config->token_url = server_.url("/token");
    config->client_id = "client";
    auto made = GraphProvider::create(kConnection, {.config = std::move(config),
                                                    .store = store_,
                                                    .service_root = server_.url("/v1.0"),
                                                    .sleeper = &sleeper_,
                                                    .clock = [] { return kMarch1At9 + 0.7; }});
    EXPECT_TRUE(made) << made.error().message;
    return *made;
  }

  // Paging links have to be absolute and on the service's host to be followed, so a scripted next
  // link needs the server's full address, not just the target.
  std::string link(std::string_view target) const { return server_.url(target); }

  // Targets in the order the server recorded them, duplicates included, so comparing the whole
  // list also proves that nothing else was requested.
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& request : server_.requests())
      out.push_back(request.target);
    return out;
  }

  LocalHttpServer server_;
  vorma::testing::RecordingSleeper sleeper_;
  // Shared with the provider, so a test can remove the bundle before a call or look for it
  // afterwards.
  std::shared_ptr<credentials::testing::MemoryCredentialStore> store_ =
      std::make_shared<credentials::testing::MemoryCredentialStore>();
};

TEST_F(GraphProviderTest, EventsOfEveryCalendarAndPageInOrder) {
  // The second page of the first calendar. Its events must come before those of "cal-2", which
  // shows that one calendar is paged to its end before the next is started.
  const std::string page2 = "/v1.0/me/calendars/AAMk%2Fa%3D/calendarView?%24skiptoken=p2";
  server_.script(view_target("AAMk%2Fa%3D"),
                 {{.status = 200,
                   .body = R"({"value":[)" + timed_event("a1") + "," +
                           timed_event("gone", R"(,"isCancelled":true)") +
                           R"(],"@odata.nextLink":")" + link(page2) + R"("})"}});
  server_.script(page2,
                 {{.status = 200,
                   .body = R"({"value":[)" + timed_event("a2", R"(,"isAllDay":false)") + "]}"}});
  server_.script(view_target("cal-2"),
                 {{.status = 200, .body = R"({"value":[)" + timed_event("b1") + "]}"}});

  // The cursor is passed to show that it has no effect: the first view request still has the plain
  // target, and the result offers no next cursor.
  auto page = provider()->list_events({"AAMk/a=", "cal-2"}, std::string("cursor"), 168.0);
  ASSERT_TRUE(page) << page.error().message;
  // Four events were sent, but the cancelled "gone" is dropped, leaving a1, a2 and b1.
  ASSERT_EQ(page->events.size(), 3u);
  EXPECT_EQ(page->events[0].id, "a1");
  EXPECT_EQ(page->events[1].id, "a2");
  EXPECT_EQ(page->events[2].id, "b1");
  EXPECT_EQ(page->events[0].title, "S a1");
  // 10:00 on 2 March is 25 hours after 09:00 on 1 March, and the end is one hour later.
  EXPECT_EQ(page->events[0].start, kMarch1At9 + 25 * 3600.0);
  EXPECT_EQ(page->events[0].end, kMarch1At9 + 26 * 3600.0);
  EXPECT_FALSE(page->next_cursor);
  EXPECT_EQ(targets(), (std::vector<std::string>{kOwnerTarget, view_target("AAMk%2Fa%3D"), page2,
                                                 view_target("cal-2")}));
}

TEST_F(GraphProviderTest, EveryReadCarriesTheTokenAndAsksForUtcAndPlainText) {
  server_.script(view_target("c"), {{.status = 200, .body = R"({"value":[]})"}});
  ASSERT_TRUE(provider()->list_events({"c"}, std::nullopt, 168.0));
  const auto requests = server_.requests();
  // The owner lookup and one calendar view. Both must carry the same headers, so the loop does not
  // tell them apart.
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.header("authorization"), "Bearer tok-1");
    EXPECT_EQ(request.header("accept"), "application/json");
    // Event times are parsed without any zone suffix and taken as UTC, so this preference is what
    // makes those readings correct.
    EXPECT_EQ(request.header("prefer"),
              R"(outlook.timezone="UTC", outlook.body-content-type="text")");
  }
}

TEST_F(GraphProviderTest, TheUserIsMarkedByTheDefaultCalendarsOwner) {
  server_.script(view_target("c"),
                 {{.status = 200,
                   .body = R"({"value":[)" +
                           timed_event("e", R"(,"responseStatus":{"response":"tentativelyAccepted"},
                               "attendees":[{"emailAddress":{"address":"ME@example.com"},"status":{"response":"none"}}])") +
                           "]}"}});
  auto page = provider()->list_events({"c"}, std::nullopt, 168.0);
  ASSERT_TRUE(page) << page.error().message;
  ASSERT_EQ(page->events.size(), 1u);
  ASSERT_EQ(page->events[0].attendees.size(), 1u);
  EXPECT_TRUE(page->events[0].attendees[0].is_self);
  // For the user's own entry the event-level response wins over the attendee's "none"; otherwise
  // this would not be Tentative.
  EXPECT_EQ(page->events[0].attendees[0].response_status, AttendeeResponse::Tentative);
}

TEST_F(GraphProviderTest, TheAccountAddressIsAskedOnceAndAFailureIsNotKept) {
  // Four busy answers use up the attempts of one call, so the first listing fails. The fifth
  // answer succeeds but names no owner.
  server_.script(kOwnerTarget, {{.status = 503, .body = "busy"},
                                {.status = 503, .body = "busy"},
                                {.status = 503, .body = "busy"},
                                {.status = 503, .body = "busy"},
                                {.status = 200, .body = R"({"owner":null})"}});
  // One instance for the whole test, since the remembered address belongs to the provider object.
  auto provider = this->provider();
  auto failed = provider->list_events({"c"}, std::nullopt, 168.0);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, CalendarErrorKind::NetworkFailure);
  EXPECT_EQ(server_.request_count(view_target("c")), 0u); // no event read before the address

  // The first round makes the fifth request and the second makes none: "no address" is a
  // successful answer and is remembered like an address, while the earlier failure was not.
  for (int call = 0; call < 2; ++call) {
    auto address = provider->account_address();
    ASSERT_TRUE(address) << address.error().message;
    EXPECT_EQ(*address, std::nullopt);
  }
  EXPECT_EQ(server_.request_count(kOwnerTarget), 5u);

  // A body without a "value" list counts as an empty page, not as a parse error. The owner count
  // below stays at five because the answer is already held.
  server_.script(view_target("c"), {{.status = 200, .body = "{}"}});
  ASSERT_TRUE(provider->list_events({"c"}, std::nullopt, 168.0));
  EXPECT_EQ(server_.request_count(kOwnerTarget), 5u);
}

TEST_F(GraphProviderTest, ABlankOwnerAddressIsNoAddress) {
  // The address is blank only after trimming, and it must then read as none rather than as an
  // empty string that could be compared with attendees.
  server_.script(kOwnerTarget, {{.status = 200, .body = owner_body("  ")}});
  auto address = provider()->account_address();
  ASSERT_TRUE(address) << address.error().message;
  EXPECT_EQ(*address, std::nullopt);
}

TEST_F(GraphProviderTest, NoCalendarsMeansOnlyTheAddressLookupAndAZeroCount) {
  vorma::testing::LogCapture logs;
  // Kept for both calls, so that the second listing can reuse the address and send nothing.
  auto provider = this->provider();
  auto page = provider->list_events({}, std::nullopt, 168.0);
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->events.empty());
  EXPECT_EQ(targets(), std::vector<std::string>{kOwnerTarget});
  // The part after the slash lists the calendars, so it is empty here. The line is logged even
  // when no calendar was read.
  EXPECT_TRUE(logs.contains("Microsoft [conn-1/]: fetched 0 event(s)"));

  ASSERT_TRUE(provider->list_events({}, std::nullopt, 168.0));
  EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(GraphProviderTest, TheFetchLineNamesCalendarsByDigestOnly) {
  // An id shaped like a mail address, to show that such ids stay out of the log.
  server_.script(view_target("secret%40example.com"),
                 {{.status = 200, .body = R"({"value":[)" + timed_event("e") + "]}"}});
  server_.script(view_target("other"), {{.status = 200, .body = R"({"value":[]})"}});
  vorma::testing::LogCapture logs;
  ASSERT_TRUE(provider()->list_events({"secret@example.com", "other"}, std::nullopt, 168.0));
  // The digests are joined by a comma in the order the calendars were asked for, and the count
  // covers both calendars together.
  const std::string line = fmt::format("Microsoft [conn-1/{},{}]: fetched 1 event(s)",
                                       sha256_hex("secret@example.com", 4), sha256_hex("other", 4));
  EXPECT_TRUE(logs.contains(line)) << line;
  // Covers each captured line, not just the fetch line, and checks for the access token as well as
  // the calendar id.
  for (const auto& entry : logs.lines()) {
    EXPECT_EQ(entry.message.find("secret@example.com"), std::string::npos) << entry.message;
    EXPECT_EQ(entry.message.find("tok-1"), std::string::npos) << entry.message;
  }
}

TEST_F(GraphProviderTest, FailedReadsGiveTheirKinds) {
  struct Case {
    CannedResponse answer;
    CalendarErrorKind kind;
    std::string message;
  };
  // The 401 message appends www-authenticate before request-id although the server sends them the
  // other way round. Both 403 rows share a status, so their kinds depend on the error code in the
  // body. One event without an id fails the whole page rather than being skipped.
  const Case cases[] = {
      {{.status = 401, .body = "{}", .headers = {"request-id: r-9", "WWW-Authenticate: Bearer"}},
       CalendarErrorKind::TokenRefreshFailure,
       "HTTP 401: {} www-authenticate=Bearer request-id=r-9"},
      {{.status = 403, .body = R"({"error":{"code":"MailboxNotEnabledForRESTAPI"}})"},
       CalendarErrorKind::MailboxUnavailable,
       R"(HTTP 403: {"error":{"code":"MailboxNotEnabledForRESTAPI"}})"},
      {{.status = 403, .body = R"({"error":{"code":"ErrorAccessDenied"}})"},
       CalendarErrorKind::ScopeMismatch,
       R"(HTTP 403: {"error":{"code":"ErrorAccessDenied"}})"},
      {{.status = 404, .body = "missing"}, CalendarErrorKind::FetchFailed, "HTTP 404: missing"},
      {{.status = 200, .body = R"({"value":[{"subject":"no id"}]})"},
       CalendarErrorKind::FetchFailed,
       "parse error: error decoding response body"},
      {{.status = 200, .body = "<html/>"},
       CalendarErrorKind::FetchFailed,
       "parse error: error decoding response body"},
  };
  for (const Case& c : cases) {
    // Each case replaces the script of the same target and uses a new provider, so nothing carries
    // over from the case before.
    server_.script(view_target("c"), {c.answer});
    auto page = provider()->list_events({"c"}, std::nullopt, 168.0);
    ASSERT_FALSE(page) << c.message;
    EXPECT_EQ(page.error().kind, c.kind) << c.message;
    EXPECT_EQ(page.error().message, c.message);
  }
}

TEST_F(GraphProviderTest, ServerErrorsAreRetriedThenReportedAsNetworkFailures) {
  server_.script(view_target("c"), {{.status = 502, .body = "bad gateway"}});
  auto page = provider()->list_events({"c"}, std::nullopt, 168.0);
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error().kind, CalendarErrorKind::NetworkFailure);
  EXPECT_EQ(page.error().message, "HTTP 502: bad gateway");
  // One first attempt and three retries, with a recorded wait before each retry. The last server
  // answer supplies the error message.
  EXPECT_EQ(server_.request_count(view_target("c")), 4u);
  EXPECT_EQ(sleeper_.waits().size(), 3u);
}

TEST_F(GraphProviderTest, AnUnreachableServiceIsANetworkFailure) {
  // A server is started and destroyed just to obtain a port on which nothing is listening any
  // more, so the connection itself fails.
  int port = 0;
  {
    LocalHttpServer gone;
    port = gone.port();
  }
  // No token address is needed, because the stored token has not expired. The recording sleeper
  // again takes the retry waits.
  auto config = std::make_shared<auth::OAuthProviderConfig>();
  config->name = "microsoft";
  auto provider = GraphProvider::create(
      kConnection, {.config = config,
                    .store = store_,
                    .service_root = fmt::format("http://127.0.0.1:{}/v1.0", port),
                    .sleeper = &sleeper_});
  ASSERT_TRUE(provider);
  auto address = (*provider)->account_address();
  ASSERT_FALSE(address);
  EXPECT_EQ(address.error().kind, CalendarErrorKind::NetworkFailure);
}

TEST_F(GraphProviderTest, ALinkOffTheServiceHostFailsTheWholeCall) {
  // This calendar reads without trouble, but its event is lost: the bad link in "second" turns the
  // whole result into an error instead of a partial list.
  server_.script(view_target("first"),
                 {{.status = 200, .body = R"({"value":[)" + timed_event("kept") + "]}"}});
  server_.script(view_target("second"),
                 {{.status = 200,
                   .body = R"({"value":[)" + timed_event("x") +
                           R"(],"@odata.nextLink":"https://evil.example/v1.0/next"})"}});
  auto page = provider()->list_events({"first", "second", "third"}, std::nullopt, 168.0);
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error().kind, CalendarErrorKind::FetchFailed);
  EXPECT_EQ(page.error().message, "nextLink points away from 127.0.0.1");
  // Calendars after the failing one are not read.
  EXPECT_EQ(server_.request_count(view_target("third")), 0u);
}

TEST_F(GraphProviderTest, WithoutStoredTokensNothingIsRequested) {
  // The bundle goes before the provider is used. The missing token is noticed before the owner
  // lookup, so even that request is not sent.
  ASSERT_TRUE(store_->remove("vorma-oauth", kBundleAccount));
  auto page = provider()->list_events({"c"}, std::nullopt, 168.0);
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error().kind, CalendarErrorKind::ConnectionRevoked);
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(GraphProviderTest, ForgettingCredentialsDeletesTheBundle) {
  provider()->forget_credentials();
  EXPECT_EQ(store_->peek("vorma-oauth", kBundleAccount), std::nullopt);
}

// The calendar list.

std::string calendar_json(std::string_view id, std::string_view fields) {
  // `fields` follows the id inside the object, so it must begin with a comma if it is not empty.
  return fmt::format(R"({{"id":"{}"{}}})", id, fields);
}

TEST_F(GraphProviderTest, CalendarsOfEveryPageOwnedByTheDefaultOwner) {
  const std::string page2 = "/v1.0/me/calendars?%24skiptoken=2";
  const std::string page3 = "/v1.0/me/calendars?%24skiptoken=3";
  // "shared" comes before the default calendar that reveals the owner, so entries cannot be judged
  // one by one as they arrive.
  server_.script(
      kCalendarsTarget,
      {{.status = 200,
        .body =
            R"({"value":[)" +
            calendar_json("shared", R"(,"name":"Team","owner":{"address":"boss@example.com"})") +
            "," +
            calendar_json(
                "main",
                R"(,"name":"Calendar","isDefaultCalendar":true,"owner":{"address":"me@example.com"})") +
            R"(],"@odata.nextLink":")" + link(page2) + R"("})"}});
  server_.script(
      page2, {{.status = 200,
               .body = R"({"value":[)" +
                       calendar_json("birthdays", R"(,"owner":{"address":" ME@Example.com "})") +
                       R"(],"@odata.nextLink":")" + link(page3) + R"("})"}});
  server_.script(
      page3,
      {{.status = 200,
        .body = R"({"value":[)" + calendar_json("unowned", R"(,"name":"")") + "," +
                calendar_json("holidays", R"(,"name":"","owner":{"address":"me@example.com"})") +
                "]}"}});

  auto calendars = provider()->list_calendars();
  ASSERT_TRUE(calendars) << calendars.error().message;
  // "shared" has another owner and "unowned" has none, so both are left out. "birthdays" matches
  // after trimming and ignoring case, and its absent name falls back to its id, while the empty
  // name of "holidays" is kept as it is.
  const std::vector<ProviderCalendar> expected{
      {"main", "Calendar", std::nullopt, true, true},
      {"birthdays", "birthdays", std::nullopt, false, false},
      {"holidays", "", std::nullopt, false, false},
  };
  EXPECT_EQ(*calendars, expected);
  // The default calendar already named the owner, so the owner target is not requested.
  EXPECT_EQ(targets(), (std::vector<std::string>{kCalendarsTarget, page2, page3}));
  for (const auto& request : server_.requests())
    EXPECT_EQ(request.header("authorization"), "Bearer tok-1");
}

TEST_F(GraphProviderTest, WithoutADefaultCalendarTheOwnerIsLookedUp) {
  // Neither entry is marked as default, so the list cannot tell whose account it is. The fixture's
  // owner answer then keeps "mine" and drops "theirs".
  server_.script(
      kCalendarsTarget,
      {{.status = 200,
        .body = R"({"value":[)" +
                calendar_json("mine", R"(,"name":"A","owner":{"address":"me@example.com"})") + "," +
                calendar_json("theirs", R"(,"name":"B","owner":{"address":"x@example.com"})") +
                "]}"}});
  auto calendars = provider()->list_calendars();
  ASSERT_TRUE(calendars) << calendars.error().message;
  ASSERT_EQ(calendars->size(), 1u);
  EXPECT_EQ(calendars->front().id, "mine");
  EXPECT_EQ(targets(), (std::vector<std::string>{kCalendarsTarget, kOwnerTarget}));
}

TEST_F(GraphProviderTest, WithNoOwnerKnownEveryCalendarIsListed) {
  server_.script(kOwnerTarget, {{.status = 200, .body = "{}"}});
  server_.script(
      kCalendarsTarget,
      {{.status = 200,
        .body = R"({"value":[)" + calendar_json("a", R"(,"isDefaultCalendar":true)") + "," +
                calendar_json("b", R"(,"owner":{"address":"x@example.com"})") + "]}"}});
  auto calendars = provider()->list_calendars();
  ASSERT_TRUE(calendars);
  ASSERT_EQ(calendars->size(), 2u);
  EXPECT_TRUE(calendars->at(0).is_primary);
}

TEST_F(GraphProviderTest, AnEmptyAccountHasNoCalendars) {
  server_.script(kOwnerTarget, {{.status = 200, .body = R"({"owner":null})"}});
  // A list body without "value" is an account with no calendars, not a failure.
  server_.script(kCalendarsTarget, {{.status = 200, .body = "{}"}});
  auto calendars = provider()->list_calendars();
  ASSERT_TRUE(calendars);
  EXPECT_TRUE(calendars->empty());
}

TEST_F(GraphProviderTest, CalendarListFailures) {
  struct Case {
    std::vector<CannedResponse> calendars;
    CannedResponse owner;
    CalendarErrorKind kind;
  };
  // A list without a default calendar forces the owner lookup, so the cases that use it fail in
  // the second request, not in the first.
  const std::string no_default = R"({"value":[{"id":"a"}]})";
  // A null isDefaultCalendar is a parse failure, although leaving the field out is accepted.
  // Likewise an owner given as a string fails, while a null or absent owner only means no address.
  const Case cases[] = {
      {{{.status = 429, .body = "slow down", .headers = {"Retry-After: 31"}}},
       {.status = 200, .body = "{}"},
       CalendarErrorKind::QuotaExceeded},
      {{{.status = 403, .body = R"({"error":{"code":"MailboxNotEnabledForRESTAPI"}})"}},
       {.status = 200, .body = "{}"},
       CalendarErrorKind::MailboxUnavailable},
      {{{.status = 200, .body = R"({"value":[],"@odata.nextLink":"https://evil.example/p"})"}},
       {.status = 200, .body = "{}"},
       CalendarErrorKind::FetchFailed},
      {{{.status = 200, .body = R"({"value":[{"id":"a","isDefaultCalendar":null}]})"}},
       {.status = 200, .body = "{}"},
       CalendarErrorKind::FetchFailed},
      {{{.status = 200, .body = no_default}},
       {.status = 401, .body = ""},
       CalendarErrorKind::TokenRefreshFailure},
      {{{.status = 200, .body = no_default}},
       {.status = 200, .body = R"({"owner":"me"})"},
       CalendarErrorKind::FetchFailed},
  };
  for (const Case& c : cases) {
    server_.script(kCalendarsTarget, c.calendars);
    server_.script(kOwnerTarget, {c.owner});
    auto calendars = provider()->list_calendars();
    ASSERT_FALSE(calendars) << c.calendars.front().body;
    // Two cases share the same list body, so the owner body is printed too, to tell them apart.
    EXPECT_EQ(calendars.error().kind, c.kind) << c.calendars.front().body << " / " << c.owner.body;
  }
}

} // namespace
} // namespace vorma::app::calendar

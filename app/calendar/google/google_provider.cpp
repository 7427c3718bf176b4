/*
 * Lists a Google account's calendars and upcoming events over HTTP and hands them on in
 * provider-neutral form. Both listings obtain an access token and then go through fetch_pages,
 * which sends a request with retries, checks the status, parses the body and passes the page to a
 * callback until no page token is left. Any failure ends the listing as a CalendarError whose kind
 * tells the caller what went wrong. The factories at the end check the settings and create the
 * HTTP client before a provider exists.
 */
#include "app/calendar/google/google_provider.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/core.h>

#include "app/calendar/google/google_events.h"
#include "app/calendar/google/google_wire.h"
#include "app/calendar/http_retry.h"
#include "app/calendar/oauth_account.h"
#include "app/calendar/provider_kind.h"
#include "app/calendar/request_text.h"
#include "app/http/form_encoding.h"
#include "app/http/http_client.h"
#include "vorma-core/log.h"
#include "vorma-core/utf8.h"

namespace vorma::app::calendar {
namespace {

constexpr std::string_view kTarget = "vorma_app::calendar::google";

// The service returns only the fields named here. Without nextPageToken, a listing would end after
// its first page.
constexpr std::string_view kCalendarListFields =
    "nextPageToken,items(id,summary,summaryOverride,primary,selected,accessRole)";
// Every event field that the mapping reads has to be named here; leaving out responseStatus, for
// instance, would turn each attendee's answer into Unknown.
constexpr std::string_view kEventFields =
    "nextPageToken,nextSyncToken,items(id,status,summary,description,location,start,end,"
    "hangoutLink,recurringEventId,conferenceData(entryPoints(entryPointType,uri)),"
    "attendees(email,displayName,responseStatus,self,organizer),organizer(email,displayName,"
    "self))";

// Gives the caller a fixed text; what the reader found wrong goes only to the debug log.
CalendarError page_unreadable() {
  return CalendarError{"parse error: error decoding response body", CalendarErrorKind::FetchFailed};
}

class GoogleCalendarProvider final : public CalendarProvider {
public:
  // connection_id is copied into connection_id_ and then moved into account_. Members are
  // initialised in the order of their declaration, so connection_id_ must stay declared before
  // account_, or it would copy a moved-from string.
  GoogleCalendarProvider(std::string connection_id, http::HttpClient client,
                         GoogleProviderSetup setup)
      : connection_id_(connection_id), client_(std::move(client)),
        account_(std::move(setup.config), std::move(connection_id), std::move(setup.store)),
        root_(std::move(setup.service_root)),
        sleeper_(setup.sleeper ? *setup.sleeper : real_sleeper()),
        now_(setup.now ? std::move(setup.now) : std::function<double()>(&now_seconds)) {
    // The request paths begin with "/", so trailing slashes are removed from the root, however
    // many there are, to avoid doubling them.
    while (root_.ends_with('/'))
      root_.pop_back();
  }

  // The unnamed second argument is ignored: each call reads the whole window anew. If one calendar
  // fails, the call fails and events already gathered from others are dropped.
  CalendarResult<EventsPage> list_events(const std::vector<std::string>& calendar_ids,
                                         const std::optional<std::string>&,
                                         double window_hours) override {
    EventsPage result;
    // With no calendars asked for, neither the clock nor the account is touched.
    if (calendar_ids.empty()) return result;
    // One reading of the clock serves every calendar and page of the call.
    const double now = now_();
    const std::string time_min = format_query_instant(now);
    // The window is given in hours and the clock in seconds: 24 hours add 86400.
    const std::string time_max = format_query_instant(now + window_hours * 3600.0);
    // singleEvents makes the service return each occurrence of a recurring event separately, and
    // Google accepts ordering by startTime only together with it.
    const http::FormPairs pairs = {
        {"singleEvents", "true"}, {"orderBy", "startTime"}, {"timeMin", time_min},
        {"timeMax", time_max},    {"maxResults", "250"},    {"fields", std::string(kEventFields)},
    };
    for (const std::string& calendar_id : calendar_ids) {
      // Calendar ids can contain characters such as "#", which unescaped would cut the URL off at
      // that point.
      const std::string path = "/calendars/" + http::encode_path_segment(calendar_id) + "/events";
      // Asked for again before each calendar, then kept for all of that calendar's pages.
      VORMA_ASSIGN_OR_RETURN(auto token, calendar_access_token(account_));
      VORMA_TRY(
          fetch_pages<google::EventsListResponse>(path, pairs, token, &google::read_events_page,
                                                  [&](const google::EventsListResponse& page) {
                                                    // The mapper appends, so pages and calendars pile up
                                                    // in one list. It is ordered by start within a
                                                    // calendar but not across calendars.
                                                    map_google_event(page.items, result.events);
                                                  }));
    }
    // The check spares computing the digests when debug logging is off.
    if (log::enabled(log::Level::Debug, kTarget))
      log::debug(kTarget, "Google [{}/{}]: fetched {} event(s)", connection_id_,
                 calendar_log_digests(calendar_ids), result.events.size());
    return result;
  }

  CalendarResult<std::vector<ProviderCalendar>> list_calendars() override {
    VORMA_ASSIGN_OR_RETURN(auto token, calendar_access_token(account_));
    // Built on the first call and shared by all providers afterwards; fetch_pages copies it and
    // never changes it.
    static const http::FormPairs kPairs = {
        {"maxResults", "100"},
        {"showHidden", "false"},
        {"showDeleted", "false"},
        {"fields", std::string(kCalendarListFields)},
    };
    std::vector<ProviderCalendar> calendars;
    VORMA_TRY(fetch_pages<google::CalendarListResponse>(
        "/users/me/calendarList", kPairs, token, &google::read_calendar_list_page,
        [&](const google::CalendarListResponse& page) {
          for (const google::CalendarListEntry& entry : page.items) {
            // A calendar that shows only busy times has no events to read.
            if (entry.access_role == "freeBusyReader") continue;
            // The user's own name for the calendar comes first, then its summary, then its id, so
            // the label always has a source. Only the primary calendar is marked selected; the
            // entry's own selected field is not consulted.
            calendars.push_back(ProviderCalendar{
                .id = entry.id,
                .label = entry.summary_override.value_or(entry.summary.value_or(entry.id)),
                .source_label = std::nullopt,
                .selected = entry.primary,
                .is_primary = entry.primary,
            });
          }
        }));
    return calendars;
  }

  void forget_credentials() override { purge_provider_tokens(account_); }

private:
  // Reads `path` page after page, handing each page to `step`; the first
  // failure ends the walk.
  template <class Page, class Step>
  CalendarResult<void> fetch_pages(std::string_view path, const http::FormPairs& fixed,
                                   const std::string& access_token,
                                   Result<Page> (*read)(std::string_view), Step&& step) {
    std::optional<std::string> page_token;
    for (;;) {
      // Starts from the fixed pairs each round, so a request carries at most one pageToken.
      http::FormPairs pairs = fixed;
      if (page_token) pairs.emplace_back("pageToken", *page_token);
      const http::Request request{
          .method = "GET",
          .url = root_ + std::string(path) + "?" + http::encode_form(pairs),
          .headers = {{"Authorization", "Bearer " + access_token}, {"Accept", "application/json"}},
          .body = {},
      };
      auto answer = send_with_retry(client_, request, sleeper_);
      // No answer at all is a network failure; an answer with a bad status is sorted by
      // google_status_error instead.
      if (!answer)
        return std::unexpected(
            CalendarError{std::move(answer.error().message), CalendarErrorKind::NetworkFailure});
      if (answer->status < 200 || answer->status > 299)
        return std::unexpected(google_status_error(answer->status, answer->body));
      auto page = read(answer->body);
      if (!page) {
        log::debug(kTarget, "Google [{}]: unreadable page: {}", connection_id_,
                   page.error().message);
        return std::unexpected(page_unreadable());
      }
      // Runs before the token is looked at, so the last page, which has no next token, is
      // delivered too.
      step(*page);
      if (!page->next_page_token) return {};
      // A service that hands back the token it was just given would be read forever.
      if (page->next_page_token == page_token) {
        log::warn(kTarget, "Google [{}]: the service repeated its page token; listing stopped",
                  connection_id_);
        return std::unexpected(page_unreadable());
      }
      page_token = std::move(page->next_page_token);
    }
  }

  std::string connection_id_;
  http::HttpClient client_;
  OAuthAccount account_;
  std::string root_;
  // Held by reference: a sleeper passed in the setup must outlive the provider.
  Sleeper& sleeper_;
  std::function<double()> now_;
};

} // namespace

// The kind follows from the status alone: 503 becomes NetworkFailure, while 404 and others not
// listed stay FetchFailed. The body only adds a snippet to the message.
CalendarError google_status_error(long status, std::string_view body) {
  CalendarErrorKind kind = CalendarErrorKind::FetchFailed;
  if (status == 401)
    kind = CalendarErrorKind::TokenRefreshFailure;
  else if (status == 403)
    kind = CalendarErrorKind::ScopeMismatch;
  else if (status == 429)
    kind = CalendarErrorKind::QuotaExceeded;
  else if (status >= 500 && status <= 599)
    kind = CalendarErrorKind::NetworkFailure;
  return CalendarError{fmt::format("HTTP {}: {}", status, error_body_snippet(body)), kind};
}

Result<std::shared_ptr<CalendarProvider>>
make_google_provider_with(const std::string& connection_id, GoogleProviderSetup setup) {
  // Checked first, so that a provider is never built around a null configuration.
  if (!setup.config) return fail("Failed to build Google provider: no OAuth client settings");
  auto client = http::HttpClient::create({.timeout = std::chrono::seconds(30)});
  if (!client) return fail("Failed to build HTTP client: {}", client.error().message);
  return std::make_shared<GoogleCalendarProvider>(connection_id, std::move(*client),
                                                  std::move(setup));
}

Result<std::shared_ptr<CalendarProvider>>
make_google_provider(const std::string& connection_id,
                     std::shared_ptr<credentials::CredentialStore> store) {
  // An unknown kind or one without an oauth_config function leads to a null configuration, which
  // make_google_provider_with reports as an error. The sleeper and clock are left unset, so the
  // constructor falls back to the real ones.
  const ProviderKind* kind = parse_provider_kind("google");
  return make_google_provider_with(
      connection_id, GoogleProviderSetup{
                         .config = kind && kind->oauth_config ? kind->oauth_config() : nullptr,
                         .service_root = google_calendar_root(),
                         .store = std::move(store),
                     });
}

} // namespace vorma::app::calendar

// The Google Calendar v3 provider of a "google" connection: the calendar list
// and the week of events of chosen calendars, read page by page with the
// connection's access token and mapped to the provider-neutral records.
//
//   auto provider = make_google_provider(connection_id, store);
//   auto page = (*provider)->list_events({"primary"}, std::nullopt, 168.0);
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/auth/oauth_types.h"
#include "app/calendar/provider.h"
#include "vorma-core/clock.h"
#include "vorma-core/error.h"

namespace vorma::credentials {
class CredentialStore;
}

namespace vorma::app::calendar {

// "Failed to build HTTP client: {}" when the client cannot be made.
Result<std::shared_ptr<CalendarProvider>>
make_google_provider(const std::string& connection_id,
                     std::shared_ptr<credentials::CredentialStore> store);

// What a Google provider is built from; `make_google_provider` fills it with
// the google kind's client, `google_calendar_root()` and the real clock.
struct GoogleProviderSetup {
  std::shared_ptr<const auth::OAuthProviderConfig> config;
  std::string service_root; // "https://www.googleapis.com/calendar/v3"
  std::shared_ptr<credentials::CredentialStore> store;
  Sleeper* sleeper = nullptr;       // the retries' waits; the real one when null
  std::function<double()> now = {}; // the wall clock in epoch seconds; now_seconds when empty
};
// A distinct name, so that `make_google_provider` stays one function a kind can hold.
Result<std::shared_ptr<CalendarProvider>>
make_google_provider_with(const std::string& connection_id, GoogleProviderSetup setup);

// The failure of an answer outside 200-299: "HTTP {status}: {body}" (the
// body cut to 500 bytes and "…"), kind by status: 401 tokenRefreshFailure,
// 403 scopeMismatch, 429 quotaExceeded, 5xx networkFailure, else fetchFailed.
CalendarError google_status_error(long status, std::string_view body);

} // namespace vorma::app::calendar

// The Microsoft Graph v1.0 provider of a "microsoft" connection: calendars,
// the week of events, the account's own address, all read through one
// request procedure with retries.
//
//   auto provider = make_graph_provider(connection_id, store);
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/auth/oauth_types.h"
#include "app/calendar/oauth_account.h"
#include "app/calendar/provider.h"
#include "app/http/http_client.h"
#include "vorma-core/clock.h"
#include "vorma-core/error.h"

namespace vorma::credentials {
class CredentialStore;
}

namespace vorma::app::calendar {

// "Failed to build HTTP client: {}" when the client cannot be made.
Result<std::shared_ptr<CalendarProvider>>
make_graph_provider(const std::string& connection_id,
                    std::shared_ptr<credentials::CredentialStore> store);

// What a Graph provider is made of besides its connection id. The provider
// kind fills it with the shared microsoft client and the service root in use;
// tests give a loopback root, a recording sleeper and a fixed clock.
struct GraphProviderSetup {
  std::shared_ptr<const auth::OAuthProviderConfig> config;
  std::shared_ptr<credentials::CredentialStore> store;
  std::string service_root;        // "https://graph.microsoft.com/v1.0"
  Sleeper* sleeper = nullptr;      // the retry waits; the real sleeper when null
  std::function<double()> clock{}; // seconds since the Unix epoch; now_seconds when empty
};

class GraphProvider final : public CalendarProvider {
public:
  // "Failed to build HTTP client: {}" when the client cannot be made.
  static Result<std::shared_ptr<GraphProvider>> create(std::string connection_id,
                                                       GraphProviderSetup setup);

  // The events of each calendar's calendarView from now to now +
  // `window_hours`, calendar after calendar; the cursor is not used.
  CalendarResult<EventsPage> list_events(const std::vector<std::string>& calendar_ids,
                                         const std::optional<std::string>& cursor,
                                         double window_hours) override;

  // The calendars owned by the owner of the account's default calendar.
  CalendarResult<std::vector<ProviderCalendar>> list_calendars() override;

  void forget_credentials() override;

  // The account's own address, normalised; none when the service names no
  // owner of the default calendar. Asked once per provider: a found answer
  // (also none) is kept, a failure is not.
  CalendarResult<std::optional<std::string>> account_address();

private:
  GraphProvider(std::string connection_id, GraphProviderSetup setup, http::HttpClient client);

  // The body of a 2xx answer to a GET of `url`, or the request's failure.
  CalendarResult<std::string> fetch(const std::string& url, std::string_view token) const;
  // The failure of a 2xx body that is not the expected document.
  CalendarError unreadable(const Error& detail) const;

  // One Graph read: the answer decoded by `read`.
  template <class Record>
  CalendarResult<Record> graph_get(const std::string& url, std::string_view token,
                                   Result<Record> (*read)(std::string_view)) const {
    VORMA_ASSIGN_OR_RETURN(auto body, fetch(url, token));
    auto record = read(body);
    if (!record) return std::unexpected(unreadable(record.error()));
    return std::move(*record);
  }

  std::string connection_id_;
  std::string service_root_;
  OAuthAccount account_;
  http::HttpClient http_;
  Sleeper& sleeper_;
  std::function<double()> clock_;

  // The account-address cell. The lock is held across the lookup so that
  // concurrent first callers wait for one request instead of each sending it.
  std::mutex address_lookup_;
  std::optional<std::optional<std::string>> account_address_;
};

} // namespace vorma::app::calendar

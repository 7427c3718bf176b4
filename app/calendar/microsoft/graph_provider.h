// The Microsoft Graph v1.0 provider of a "microsoft" connection: calendars,
// the week of events, the account's own address, all read through one
// request procedure with retries.
//
//   auto provider = make_graph_provider(connection_id, store);
#pragma once

#include <memory>
#include <string>

#include "app/calendar/provider.h"
#include "vorma-core/error.h"

namespace vorma::credentials {
class CredentialStore;
}

namespace vorma::app::calendar {

// "Failed to build HTTP client: {}" when the client cannot be made.
Result<std::shared_ptr<CalendarProvider>>
make_graph_provider(const std::string& connection_id,
                    std::shared_ptr<credentials::CredentialStore> store);

} // namespace vorma::app::calendar

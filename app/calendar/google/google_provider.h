// The Google Calendar v3 provider of a "google" connection: the calendar list
// and the week of events of one calendar, mapped to the provider-neutral
// records.
//
//   auto provider = make_google_provider(connection_id, store);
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
make_google_provider(const std::string& connection_id,
                     std::shared_ptr<credentials::CredentialStore> store);

} // namespace vorma::app::calendar

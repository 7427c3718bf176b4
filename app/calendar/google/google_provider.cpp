#include "app/calendar/google/google_provider.h"

namespace vorma::app::calendar {

Result<std::shared_ptr<CalendarProvider>>
make_google_provider(const std::string&, std::shared_ptr<credentials::CredentialStore>) {
  return fail("not built yet");
}

} // namespace vorma::app::calendar

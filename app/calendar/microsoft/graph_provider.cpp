#include "app/calendar/microsoft/graph_provider.h"

namespace vorma::app::calendar {

Result<std::shared_ptr<CalendarProvider>>
make_graph_provider(const std::string&, std::shared_ptr<credentials::CredentialStore>) {
  return fail("not built yet");
}

} // namespace vorma::app::calendar

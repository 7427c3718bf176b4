#include "app/calendar/provider_kind.h"

namespace vorma::app::calendar {

const ProviderKind* parse_provider_kind(std::string_view) { return nullptr; }
bool provider_kind_available(const ProviderKind&) { return false; }
std::string calendar_endpoint(const char*, std::string_view fixed) { return std::string(fixed); }
std::string graph_service_root() { return "https://graph.microsoft.com/v1.0"; }
std::string google_calendar_root() { return "https://www.googleapis.com/calendar/v3"; }

} // namespace vorma::app::calendar

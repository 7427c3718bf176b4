#include "app/calendar/registry.h"

namespace vorma::app::calendar {

OrderedJson calendar_status_json(const CalendarStatus&) { return OrderedJson::object(); }

ProviderRegistry::ProviderRegistry(std::shared_ptr<credentials::CredentialStore> store,
                                   std::map<std::string, ProviderEntry, std::less<>> entries)
    : store_(std::move(store)), entries_(std::move(entries)) {}

std::vector<ProviderEntry> ProviderRegistry::list_providers() const { return {}; }
std::optional<ProviderEntry> ProviderRegistry::find_provider(std::string_view) const { return {}; }
std::optional<ProviderEntry> ProviderRegistry::register_provider(ProviderEntry) { return {}; }
std::optional<ProviderEntry> ProviderRegistry::remove_provider(std::string_view) { return {}; }
std::size_t ProviderRegistry::provider_count() const { return 0; }
std::shared_ptr<CalendarProvider> ProviderRegistry::eventkit_provider() const { return nullptr; }
CalendarStatus ProviderRegistry::status_snapshot() const { return {}; }
CalendarPermission ProviderRegistry::cached_permission() const {
  return CalendarPermission::Unavailable;
}
void ProviderRegistry::store_permission(CalendarPermission) {}
std::unique_lock<std::mutex> ProviderRegistry::lock_connection(std::string_view) { return {}; }

std::shared_ptr<ProviderRegistry>
load_calendar_registry(database::DbPool&, std::shared_ptr<credentials::CredentialStore> store) {
  return std::make_shared<ProviderRegistry>(std::move(store));
}

} // namespace vorma::app::calendar

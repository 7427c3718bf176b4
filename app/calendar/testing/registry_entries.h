// Test doubles for the provider registry: a provider that answers as told
// without any I/O, and registry entries built around it.
//
//   auto provider = std::make_shared<ScriptedProvider>();
//   registry.register_provider(entry_of("c1", "google", provider));
//   provider->permission = CalendarPermission::Denied;
#pragma once

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/calendar/registry.h"

namespace vorma::app::calendar::testing {

class ScriptedProvider final : public CalendarProvider {
public:
  std::atomic<CalendarPermission> permission{CalendarPermission::Authorized};
  std::atomic<bool> permission_throws{false};
  std::atomic<int> forgotten{0};

  CalendarPermission permission_status() override {
    if (permission_throws) throw std::runtime_error("store unreachable");
    return permission;
  }
  CalendarResult<EventsPage> list_events(const std::vector<std::string>&,
                                         const std::optional<std::string>&, double) override {
    return EventsPage{};
  }
  CalendarResult<std::vector<ProviderCalendar>> list_calendars() override {
    return std::vector<ProviderCalendar>{};
  }
  void forget_credentials() override { ++forgotten; }
};

// An entry of `kind` with a fresh status in `state`.
inline ProviderEntry entry_of(std::string id, std::string kind,
                              std::shared_ptr<CalendarProvider> provider = nullptr,
                              ConnectionState state = ConnectionState::Connected) {
  auto status = std::make_shared<ConnectionStatusCell>();
  status->status.state = state;
  if (!provider) provider = std::make_shared<ScriptedProvider>();
  return ProviderEntry{.id = std::move(id),
                       .provider_kind = std::move(kind),
                       .account_label = std::nullopt,
                       .provider = std::move(provider),
                       .status = std::move(status)};
}

} // namespace vorma::app::calendar::testing

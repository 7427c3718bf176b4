// What every calendar command needs from the application state: the
// provider registry and the library, or the error the page sees before
// start-up has registered them.
//
//   VORMA_ASSIGN_OR_RETURN(auto services, calendar_services(call));
#pragma once

#include <memory>

#include "app/calendar/registry.h"
#include "app/commands/command_context.h"
#include "app/frame/state.h"

namespace vorma::app::calendar::internal {

inline constexpr std::string_view kCalendarsNotReady =
    "Calendar accounts are not available until start-up has finished";

inline Result<std::shared_ptr<ProviderRegistry>> calendar_registry(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto state, call.state());
  if (!state->calendars) return fail(std::string(kCalendarsNotReady));
  return state->calendars;
}

struct CalendarServices {
  std::shared_ptr<ProviderRegistry> registry;
  std::shared_ptr<database::DbPool> db;
};

inline Result<CalendarServices> calendar_services(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto registry, calendar_registry(call));
  VORMA_ASSIGN_OR_RETURN(auto db, call.library());
  return CalendarServices{std::move(registry), std::move(db)};
}

} // namespace vorma::app::calendar::internal

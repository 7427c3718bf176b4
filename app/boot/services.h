// The services start-up starts once the application state is built, in one
// fixed order kept in one table: upkeep (before the boot mode), core services,
// desktop integration and late tasks, with the boot timing marks between them.
// A row whose subsystem is not built yet has no starter and does nothing; a
// subsystem joins start-up by giving its row a starter.
//
//   start_upkeep(app, *state);
//   ... boot mode, state registered ...
//   if (auto core = start_core_services(app, *state); !core) return core;
//   if (auto integration = start_integration(app, *state); !integration) return integration;
//   start_late_tasks(app, *state);
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "vorma-core/error.h"

namespace vorma::app {
class AppHandle;
struct AppState;
} // namespace vorma::app

namespace vorma::app::boot {

enum class BootGroup : std::uint8_t { Upkeep, Core, Integration, Late };

// What a starter works with. `mark` records a boot timing mark; it may be
// copied into work that records a mark later, on another thread.
struct BootContext {
  AppHandle& app;
  AppState& state;
  std::function<void(std::string_view)> mark;
  // Told each row's name as the row runs (tests follow the order with it).
  std::function<void(std::string_view)> on_step = nullptr;
};

// Starts one service and returns at once. An error stops start-up; a service
// whose failure must not do so logs it and succeeds.
using BootStarter = std::function<Status(BootContext&)>;

struct BootStep {
  enum class Kind : std::uint8_t { Start, Mark };
  // What starts, or the mark's name.
  std::string_view name;
  BootGroup group;
  Kind kind = Kind::Start;
  // Empty while the service's subsystem is not built: the row does nothing.
  BootStarter start = nullptr;
  // When set, the start is timed and, once the next mark is recorded, logged
  // as "[TIMING] <timed_as> completed in <duration>".
  std::string_view timed_as = {};
};

// The rows in start-up order.
const std::vector<BootStep>& boot_steps();

// Runs the rows of `group` in order; stops at a starter's error and returns it.
Status run_boot_group(BootGroup group, std::span<const BootStep> steps, BootContext& context);

// The four groups over `boot_steps()` with the process's boot marks. Only
// the tray can make a group fail; the upkeep and late groups log a failure.
void start_upkeep(AppHandle& app, AppState& state);
Status start_core_services(AppHandle& app, AppState& state);
Status start_integration(AppHandle& app, AppState& state);
void start_late_tasks(AppHandle& app, AppState& state);

} // namespace vorma::app::boot

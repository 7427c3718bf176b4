#include "app/calendar/polling.h"

#include <exception>
#include <mutex>
#include <string>
#include <utility>

#include "app/calendar/connection_status.h"
#include "app/frame/runtime.h"
#include "vorma-core/log.h"

namespace vorma::app::calendar {
namespace {

constexpr std::string_view kTarget = "vorma_app::calendar";

// Runs the loop; a loop that throws has ended, so its slot may be refilled.
void run_polling_task(AppHandle& app, std::shared_ptr<ProviderRegistry> registry,
                      std::shared_ptr<database::DbPool> db,
                      std::shared_ptr<settings::SettingsStore> settings,
                      const std::shared_ptr<std::atomic<bool>>& finished) {
  std::string failure;
  try {
    calendar_poll_loop(app, std::move(registry), std::move(db), std::move(settings), finished);
    return;
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown exception";
  }
  log::error(kTarget, "Calendar polling task failed: {}", failure);
  finished->store(true);
}

} // namespace

void start_calendar_polling(AppHandle& app, const std::shared_ptr<ProviderRegistry>& registry,
                            const std::shared_ptr<database::DbPool>& db,
                            const std::shared_ptr<settings::SettingsStore>& settings) {
  // Read before the slot is locked: a registry that empties afterwards still
  // gets its task.
  if (!registry || registry->provider_count() == 0) {
    log::info(kTarget, "Calendar polling skipped — no providers active on this build");
    return;
  }
  ProviderRegistry::PollingSlot& slot = registry->polling_slot();
  // Held until the task is in the slot, so two calls start one task.
  std::lock_guard lock(slot.mutex);
  if (slot.finished && !slot.finished->load()) return;

  registry->with_status([](CalendarStatus& status) { status.polling = true; });
  check_calendar_permission(*registry, app);
  auto finished = std::make_shared<std::atomic<bool>>(false);
  slot.finished = finished;
  app.runtime().spawn([&app, registry, db, settings, finished] {
    run_polling_task(app, registry, db, settings, finished);
  });
  log::info(kTarget, "Calendar polling started");
}

void calendar_poll_loop(AppHandle&, std::shared_ptr<ProviderRegistry>,
                        std::shared_ptr<database::DbPool>, std::shared_ptr<settings::SettingsStore>,
                        std::shared_ptr<std::atomic<bool>>) {
  // No cycle to run yet: arming none keeps the task idle without a thread,
  // and `finished` stays false, so no second task is started.
}

} // namespace vorma::app::calendar

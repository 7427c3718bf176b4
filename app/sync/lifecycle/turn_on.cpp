/*
 * Picks a device name, opens the engine and turns sync on, then kicks the scheduler. `turn_on`
 * runs this inside `change_then_refresh` and carries the result out in a local variable, while
 * `turn_on_sync` does the part that needs the engine lock.
 */
#include "app/sync/lifecycle/turn_on.h"

#include "app/sync/engine/sync_engine.h"
#include "app/sync/group/found_group.h"
#include "app/sync/group/own_profile.h"
#include "app/sync/naming/device_name.h"
#include "app/sync/real/scheduler.h"
#include "app/sync/real/sync_core.h"
#include "app/sync/store/stored_roster.h"
#include "app/text/unicode.h"

namespace vorma::app::sync {

std::string choose_device_name(std::string_view entered, std::string_view fallback) {
  std::string_view name = text::unicode_trim(entered);
  if (name.empty()) name = text::unicode_trim(fallback);
  // Cut after trimming, so outer white space does not use up the 64; the limit counts characters,
  // not bytes.
  return std::string(text::unicode_prefix(name, kDeviceNameMaxChars));
}

std::expected<void, std::string> turn_on_sync(SyncEngine& engine, const std::string& device_name) {
  auto held = engine.lock();
  VORMA_ASSIGN_OR_RETURN(auto roster, load_roster(*engine.db, engine.roster_memo));
  if (roster) return std::unexpected(std::string("sync: already on"));
  return forget_group(engine, engine.clock,
                      {.name = device_name, .kind = std::string(kDesktopProfileKind)},
                      Founding::TurningOn);
}

std::expected<void, std::string> turn_on(SyncCore& core, std::string_view entered_name) {
  const std::string name = choose_device_name(entered_name, device_name());
  std::expected<void, std::string> founded;
  change_then_refresh(core, [&] {
    // The macro's early return leaves only this inner function, so an opening error still lands in
    // `founded`.
    founded = [&]() -> std::expected<void, std::string> {
      VORMA_ASSIGN_OR_RETURN(auto engine, core.open_engine(true));
      if (!engine) return std::unexpected(std::string("Sync isn't ready yet."));
      if (auto on = turn_on_sync(*engine, name); !on) return on;
      // By now `turn_on_sync` has returned and released the engine lock.
      kick(core);
      return {};
    }();
  });
  return founded;
}

} // namespace vorma::app::sync

/*
 * Answers the transcript views' question of which device a meeting or dictation came from by
 * forwarding it to the application's sync service. The service is looked up on each call, so the
 * views can be registered before it exists and give empty answers until then.
 */
#include "app/sync/real/sync_neighbours.h"

#include <memory>

#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/sync/real/sync_service.h"
#include "app/transcript/dictations.h"
#include "app/transcript/meeting_chrome.h"

namespace vorma::app::sync {
namespace {

// Null while there is no state or the state has no service; the returned pointer keeps the service
// alive during the caller's query.
std::shared_ptr<SyncService> service_of(const AppHandle& app) {
  auto state = app.state();
  return state ? state->sync : nullptr;
}

class ServiceMeetingOrigins final : public transcript::SyncOrigins {
public:
  explicit ServiceMeetingOrigins(AppHandle& app) : app_(app) {}
  std::optional<std::string> synced_from(std::string_view meeting_id) override {
    auto service = service_of(app_);
    return service ? service->meeting_synced_from(meeting_id) : std::nullopt;
  }

private:
  // Not owned: the application handle must outlive this object.
  AppHandle& app_;
};

class ServiceDictationOrigins final : public transcript::DictationOrigins {
public:
  explicit ServiceDictationOrigins(AppHandle& app) : app_(app) {}
  std::map<std::string, std::string> origins(std::span<const std::string> ids) const override {
    auto service = service_of(app_);
    return service ? service->dictations_synced_from(ids) : std::map<std::string, std::string>{};
  }

private:
  AppHandle& app_;
};

} // namespace

void register_sync_origin_views(AppHandle& app) {
  app.manage<transcript::SyncOrigins>(std::make_shared<ServiceMeetingOrigins>(app));
  app.manage<transcript::DictationOrigins>(std::make_shared<ServiceDictationOrigins>(app));
}

} // namespace vorma::app::sync

/*
 * Implements the service as a thin layer over one shared SyncCore: calls go to the pairing slot,
 * the scheduler or the lifecycle functions, and errors come back as the interface's types. A
 * change has to be followed by one forced status refresh, made after its locks are released.
 * Joining wraps itself in that refresh, the offers receive it as a function, and the other changes
 * leave it to the lifecycle function they call.
 */
#include "app/sync/real/sync_service.h"

#include <utility>

#include "app/sync/lifecycle/leave.h"
#include "app/sync/lifecycle/remove_device.h"
#include "app/sync/lifecycle/resend_meeting.h"
#include "app/sync/lifecycle/sync_gate.h"
#include "app/sync/lifecycle/turn_on.h"
#include "app/sync/real/desktop_pairing.h"
#include "app/sync/real/scheduler.h"
#include "app/sync/real/sync_core.h"
#include "app/sync/status/compute_status.h"
#include "app/sync/status/notices.h"
#include "app/sync/status/status_view.h"

namespace vorma::app::sync {

namespace {

Status status_of(std::expected<void, std::string> done) {
  if (!done) return fail(std::move(done.error()));
  return {};
}

class CoreSyncService final : public SyncService {
public:
  explicit CoreSyncService(std::shared_ptr<SyncCore> core) : core_(std::move(core)) {}

  void start(std::shared_ptr<SyncListener> listener) override {
    start_sync_core(*core_, std::move(listener));
  }
  // The namespace is spelled out because the member of the same name hides the free function; an
  // unqualified call wouldn't compile.
  void kick() override { sync::kick(*core_); }
  void nudge() override { sync::nudge(*core_); }
  Status join(std::string_view label, std::string_view code, std::string_view device_name) override {
    // Before the core has started, not even the typed code is looked at.
    Status started;
    // The change runs before this call returns, so capturing the locals by reference is sound. A
    // refusal is followed by the refresh as well.
    change_then_refresh(*core_, [&] {
      // The order matters: the engine slot is dereferenced only after it was found to be there.
      started =
          !core_->listener() || !core_->engines
              ? fail(std::string(kSyncNotReadyText))
              : start_pairing(core_->pairing_env(), *core_->engines, label, code, device_name);
    });
    return started;
  }
  // Goes straight to the slot; a change of the pairing view is published by the watcher, not from
  // here.
  Status confirm_pairing() override { return core_->pairing->confirm(); }
  void cancel_pairing() override { core_->pairing->cancel(); }
  PairingView pairing_view() const override { return core_->pairing->view(); }
  nlohmann::ordered_json status() override { return status_view_json(compute_status(*core_)); }
  Status notices_seen() override {
    if (auto cleared = clear_notices(*core_); !cleared) return fail(std::move(cleared.error()));
    return {};
  }
  Status turn_on(std::string_view device_name) override {
    // No refresh is asked for here because the lifecycle function makes its own; wrapping this
    // call as well would publish the status twice.
    if (auto on = sync::turn_on(*core_, device_name); !on) return fail(std::move(on.error()));
    return {};
  }
  std::expected<DesktopOffer, std::string> offer_pairing() override {
    return sync::offer_pairing(offer_inputs());
  }
  std::expected<PhoneOffer, std::string> offer_phone_pairing() override {
    return sync::offer_phone_pairing(offer_inputs());
  }
  Status remove_device(std::string_view device_id) override {
    return status_of(sync::remove_device(*core_, device_id));
  }
  Status reset() override { return status_of(sync::reset(*core_)); }
  Status leave() override { return status_of(sync::leave(*core_)); }
  Status resend_meeting(std::string_view meeting_id) override {
    if (auto resent = sync::resend_meeting(*core_, meeting_id); !resent)
      return fail(std::move(resent.error()));
    return {};
  }
  std::optional<std::string> meeting_synced_from(std::string_view meeting_id) override {
    return sync::meeting_synced_from(*core_, meeting_id);
  }
  std::map<std::string, std::string>
  dictations_synced_from(std::span<const std::string> ids) override {
    return sync::dictations_synced_from(*core_, ids);
  }
  std::optional<SyncFingerprint> sync_fingerprint() override {
    return sync::sync_fingerprint(*core_);
  }
  void shutdown() override { core_->shutdown(); }

private:
  // Gives the offers what they need without handing them the core itself. The functions hold a
  // plain pointer and don't keep the core alive, so they may be called only while the service or
  // another owner still holds it.
  OfferInputs offer_inputs() {
    SyncCore* core = core_.get();
    return {.env = core->pairing_env(),
            .started = [core] { return core->listener() != nullptr; },
            .require_sync_on = [core] { return require_sync_on(*core); },
            .change_then_refresh =
                [core](const std::function<void()>& offer) { change_then_refresh(*core, offer); }};
  }

  std::shared_ptr<SyncCore> core_;
};

} // namespace

std::shared_ptr<SyncService> make_sync_service(std::shared_ptr<SyncCore> core) {
  return std::make_shared<CoreSyncService>(std::move(core));
}

} // namespace vorma::app::sync

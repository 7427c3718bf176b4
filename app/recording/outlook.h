// The recording outlook: what the front end shows about which call a live
// recording follows ("Ends with call", "Waiting…", "Until you stop"), built
// from the call tracking of the session state and sent as "recording:outlook".
// Also the call-tracking rules applied to each microphone observation and to
// the user's link choice.
//
//   auto report = track_mic_event(app, observation, /*re_report=*/false);
//   if (report && report->transition == Transition::Departed) arm_grace();
//   publish_outlook(app);   // after anything the outlook shows may have changed
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/recording/known_call_apps.h"
#include "app/session/session_state.h"
#include "vorma-core/json.h"

namespace vorma::app {
class AppHandle;
}
namespace vorma::app::session {
class SessionRegistry;
}

namespace vorma::app::recording {

using session::AppIndex;
using session::AppList;
using session::AppSet;
using session::CallLink;

// An app as the outlook lists it.
struct OutlookApp {
  std::string key;
  std::string name; // the short name for built-in apps
  bool browser = false;
  bool operator==(const OutlookApp&) const = default;
};

// (browser flag, full label) of an app.
std::pair<bool, std::string> call_app_label(const CallAppCatalogue& apps, AppIndex app);
// The app's key: the built-in key, the user app's key, or "unknown".
std::string call_app_key(const CallAppCatalogue& apps, AppIndex app);
OutlookApp outlook_app(const CallAppCatalogue& apps, AppIndex app);

// The app a set most likely stands for: dedicated call apps before browsers,
// then full labels in byte order, then the lower index. Nothing for an empty set.
std::optional<AppIndex> detected_call_app(const CallAppCatalogue& apps, AppSet set);

AppSet app_set_of_list(const AppList& list);

// The part of the tracking that decides what the link is.
struct LinkState {
  CallLink link;
  AppSet other_call_apps = 0;
  std::uint8_t start_kind = session::kNoProvenance;
};
bool link_state_equal(const LinkState& a, const LinkState& b);

// A snapshot of what the outlook shows, taken under the session lock.
struct OutlookView {
  std::optional<double> unknown_apps_since;
  std::uint32_t unknown_apps = 0;
  std::string meeting_id;
  LinkState link;
  std::uint64_t tracking_generation = 0;
  double live_since = 0;
  bool offer = false;
  bool resumed = false;
  bool hold = false;
  AppList on_mic;
  AppList shown_apps;
};

// Whether a linked app that left the microphone is waited for: only while the
// call has barely produced speech and no other call app took over.
bool hold_rule(const session::SessionState& state);
// Whether the link could be improved and the header should offer a pick.
bool offer_flag(const session::CallTracking& call);

// Nothing when no meeting is live or the call tracking is not valid for it.
std::optional<OutlookView> outlook_view(const session::SessionState& state);
bool outlook_view_changed(const std::optional<OutlookView>& previous, const OutlookView& next);

enum class Leaving { No, Grace, Hold };
struct OutlookLinkNone {
  bool operator==(const OutlookLinkNone&) const = default;
};
struct OutlookLinkWaiting {
  std::optional<OutlookApp> app; // the one candidate, when there is exactly one
  bool operator==(const OutlookLinkWaiting&) const = default;
};
struct OutlookLinkApp {
  OutlookApp app;
  Leaving leaving = Leaving::No;
  bool operator==(const OutlookLinkApp&) const = default;
};
using OutlookLink = std::variant<OutlookLinkNone, OutlookLinkWaiting, OutlookLinkApp>;

struct OutlookSession {
  bool restarted = false; // else resumed
  double at = 0;
};

struct LiveOutlook {
  OutlookLink link;
  std::vector<OutlookApp> apps;
  std::uint32_t unknown_apps = 0;
  std::optional<double> offer_from;
  std::optional<OutlookSession> session;
  std::uint64_t hold_secs = 0;
  // The device chips, filled by the publish step from the device following.
  std::optional<OrderedJson> mic;
  std::optional<OrderedJson> system_output;
};

struct RecordingOutlook {
  std::string meeting_id;
  std::uint64_t generation = 0;
  std::uint64_t revision = 0;
  std::optional<LiveOutlook> live; // nothing once the recording stopped
};

// The event payload, keys in the front end's order.
OrderedJson to_json(const RecordingOutlook& outlook);

// Seconds after the first unclassified app was seen before the header offers a pick.
inline constexpr double kUnknownAppsOfferDelay = 45;

RecordingOutlook build_outlook(const CallAppCatalogue& apps, const OutlookView& view,
                               std::uint64_t revision);

// The user's pick from the link menu: an app (`link_to_app`) or none.
void set_link_choice(session::CallTracking& call, bool link_to_app, AppIndex app, double now);

// One unclassified app the call detection has seen on the microphone.
struct UnknownAppSighting {
  std::string name;
  std::uint64_t first_seen_ms = 0;
  bool present = false;
};

struct UnknownAppsState {
  std::uint32_t count = 0;
  std::optional<double> since; // seconds
};
// The count saturated to 32 bits and, when not 0, the earliest first sighting
// still present.
UnknownAppsState unknown_apps_state(std::uint64_t count,
                                    const std::vector<UnknownAppSighting>& sightings);

// What the call detection keeps and the outlook uses. Registered on the
// application handle; without one the null forms below apply.
class CallDetectionHooks {
public:
  virtual ~CallDetectionHooks() = default;
  // Rebuilds `shown_apps` after `on_mic` or the link changed. Null form: the
  // apps on the microphone in their order.
  virtual void update_app_order(session::CallTracking& call, const CallAppCatalogue& apps);
  // `list` in recency order. Null form: as observed.
  virtual AppList recent_apps_order(const AppList& list, const CallAppCatalogue& apps, AppSet set);
  virtual std::vector<UnknownAppSighting> unknown_app_sightings() { return {}; }
  // Fills "mic" and "systemOutput" from the device following. Null form: none.
  virtual void fill_device_chips(LiveOutlook& live) { (void)live; }
  // Clears the pending call-link value.
  virtual void clear_link_slot() {}
  // Wakes the call-detection loop.
  virtual void wake() {}
  // The call apps holding the microphone now. Null form: none.
  virtual AppSet mic_user_app_mask() { return 0; }
  // The microphone a session starts with, when it must differ from the saved
  // selection (the bound app's endpoint). Null form: none, the saved
  // selection (else the default) applies.
  virtual std::optional<std::string> desired_mic(std::optional<AppIndex> bound_app) {
    (void)bound_app;
    return std::nullopt;
  }
  // Starts the microphone follower once and signals it. Null form: nothing.
  virtual void poke_mic_follow(AppHandle& app) { (void)app; }
};

// The hooks registered on `app`, or the null form.
CallDetectionHooks& call_detection_hooks(AppHandle& app);

// The known call apps registered on `app`, or an empty catalogue.
std::shared_ptr<const CallAppCatalogue> known_apps_snapshot(AppHandle& app);

// Applies the user's link pick to the recording of `generation` and answers
// the new outlook; nothing when no meeting is live, the generation or the
// tracking moved on, or the recording is being stopped by itself.
std::optional<RecordingOutlook> set_recording_link(session::SessionRegistry& registry,
                                                   const CallAppCatalogue& apps,
                                                   CallDetectionHooks& hooks,
                                                   std::uint64_t generation, bool link_to_app,
                                                   AppIndex app, double now);

// One observation of the microphone by the call detection.
struct MicObservation {
  AppList apps;                   // call apps on the microphone
  std::uint64_t unknown_apps = 0; // unclassified apps on it
};

enum class Transition : std::uint8_t { Unchanged = 0, Linked = 1, Departed = 2, Returned = 3 };

struct TrackingReport {
  std::string meeting_id;
  CallLink link;
  std::uint64_t generation = 0;
  AppSet other_call_apps = 0;
  std::uint8_t start_kind = session::kNoProvenance;
  Transition transition = Transition::Unchanged;
  std::optional<RecordingOutlook> outlook; // built when the view changed
};

// The tracking rules for one observation, applied to the locked state.
// Nothing when no meeting is live (and nothing changes).
std::optional<TrackingReport> track_observation(session::SessionState& state,
                                                const CallAppCatalogue& apps,
                                                CallDetectionHooks& hooks,
                                                const MicObservation& observation,
                                                const UnknownAppsState& unknown, bool re_report);

// `track_observation` under the session lock, then the publish of the outlook
// it built (after the lock is released).
std::optional<TrackingReport> track_mic_event(AppHandle& app, const MicObservation& observation,
                                              bool re_report);

// Builds the current outlook and emits it; does nothing when the state is not
// registered or there is no outlook.
void publish_outlook(AppHandle& app);

// The last outlook of a recording that stopped ("live" null), with the next
// revision; for the stop to build under the session lock and emit after it.
RecordingOutlook stopped_outlook(session::SessionState& state, std::string meeting_id,
                                 std::uint64_t generation);

// Fills the hold seconds and the device chips and emits "recording:outlook".
void emit_outlook(AppHandle& app, RecordingOutlook outlook);

} // namespace vorma::app::recording

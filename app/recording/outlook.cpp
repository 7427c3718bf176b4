#include "app/recording/outlook.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <tuple>

#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/recording/startup_probe.h"
#include "app/session/session.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "platform/shell/shell.h"

namespace vorma::app::recording {

namespace {

using session::CallLinkApp;
using session::CallLinkNone;
using session::CallLinkWaiting;

const CustomCallApp* custom_entry(const CallAppCatalogue& apps, AppIndex app) {
  for (const auto& entry : apps.custom)
    if (entry.index == app) return &entry;
  return nullptr;
}

// The words a linked app may have produced before it counts as a real call.
constexpr std::uint32_t kHoldMaxMicWords = 40;

OrderedJson app_json(const OutlookApp& app) {
  OrderedJson out = OrderedJson::object();
  out["key"] = app.key;
  out["name"] = app.name;
  out["browser"] = app.browser;
  return out;
}

OrderedJson link_json(const OutlookLink& link) {
  OrderedJson out = OrderedJson::object();
  if (std::holds_alternative<OutlookLinkNone>(link)) {
    out["kind"] = "none";
  } else if (const auto* waiting = std::get_if<OutlookLinkWaiting>(&link)) {
    out["kind"] = "waiting";
    out["app"] = waiting->app ? app_json(*waiting->app) : OrderedJson(nullptr);
  } else {
    const auto& app = std::get<OutlookLinkApp>(link);
    out["kind"] = "app";
    out["app"] = app_json(app.app);
    out["leaving"] = app.leaving == Leaving::No     ? "no"
                     : app.leaving == Leaving::Hold ? "hold"
                                                    : "grace";
  }
  return out;
}

} // namespace

std::pair<bool, std::string> call_app_label(const CallAppCatalogue& apps, AppIndex app) {
  const auto table = known_call_apps();
  if (app < table.size()) return {table[app].browser, std::string(table[app].name)};
  const auto* entry = custom_entry(apps, app);
  return {entry != nullptr && entry->browser, app_label_in_list(apps, app)};
}

std::string call_app_key(const CallAppCatalogue& apps, AppIndex app) {
  const auto table = known_call_apps();
  if (app < table.size()) return std::string(table[app].key);
  if (const auto* entry = custom_entry(apps, app)) return entry->key;
  return known_app_label(apps.registry.get(), app);
}

OutlookApp outlook_app(const CallAppCatalogue& apps, AppIndex app) {
  const auto table = known_call_apps();
  if (app < table.size())
    return {std::string(table[app].key), std::string(table[app].short_label), table[app].browser};
  auto [browser, label] = call_app_label(apps, app);
  return {call_app_key(apps, app), std::move(label), browser};
}

std::optional<AppIndex> detected_call_app(const CallAppCatalogue& apps, AppSet set) {
  std::optional<AppIndex> best;
  std::pair<bool, std::string> best_label;
  for (AppSet rest = set; rest != 0; rest &= rest - 1) {
    const auto app = static_cast<AppIndex>(std::countr_zero(rest));
    auto label = call_app_label(apps, app);
    // Indexes rise, so a full tie keeps the lower index.
    if (!best || label < best_label) {
      best = app;
      best_label = std::move(label);
    }
  }
  return best;
}

AppSet app_set_of_list(const AppList& list) {
  AppSet set = 0;
  for (auto app : list.apps())
    set |= session::app_bit(app);
  return set;
}

bool link_state_equal(const LinkState& a, const LinkState& b) {
  return a.start_kind == b.start_kind && a.link == b.link && a.other_call_apps == b.other_call_apps;
}

bool hold_rule(const session::SessionState& state) {
  const bool other_app_on_mic =
      (app_set_of_list(state.call.on_mic) & state.call.other_call_apps) != 0;
  return !other_app_on_mic && state.call.departures <= 1 && state.system_words <= 1 &&
         state.hold_flag == 0 && state.mic_words < kHoldMaxMicWords;
}

bool offer_flag(const session::CallTracking& call) {
  if (std::holds_alternative<CallLinkApp>(call.link) || call.auto_stopping) return false;
  return std::holds_alternative<CallLinkWaiting>(call.link) || call.choice != 0;
}

std::optional<OutlookView> outlook_view(const session::SessionState& state) {
  if (!state.meeting_id || state.meeting_id->empty()) return std::nullopt;
  if (state.tracking_generation != state.generation) return std::nullopt;
  const auto& call = state.call;
  OutlookView view;
  view.unknown_apps_since = call.unknown_apps_since;
  view.unknown_apps = call.unknown_apps;
  view.meeting_id = *state.meeting_id;
  view.link = {call.link, call.other_call_apps, call.start_kind};
  view.tracking_generation = state.tracking_generation;
  view.live_since = call.live_since;
  view.offer = offer_flag(call);
  view.resumed = call.resumed;
  view.hold = hold_rule(state);
  view.on_mic = call.on_mic;
  view.shown_apps = call.shown_apps;
  return view;
}

bool outlook_view_changed(const std::optional<OutlookView>& previous, const OutlookView& next) {
  if (!previous) return true;
  const auto& p = *previous;
  // `live_since` compares with ==, so a value that is not a number always differs.
  return p.tracking_generation != next.tracking_generation || p.offer != next.offer ||
         !(p.live_since == next.live_since) || p.resumed != next.resumed || p.hold != next.hold ||
         p.meeting_id != next.meeting_id || !link_state_equal(p.link, next.link) ||
         !(p.on_mic == next.on_mic) || !(p.shown_apps == next.shown_apps) ||
         p.unknown_apps != next.unknown_apps || p.unknown_apps_since != next.unknown_apps_since;
}

RecordingOutlook build_outlook(const CallAppCatalogue& apps, const OutlookView& view,
                               std::uint64_t revision) {
  LiveOutlook live;
  if (const auto* waiting = std::get_if<CallLinkWaiting>(&view.link.link)) {
    OutlookLinkWaiting out;
    if (std::popcount(waiting->candidates) == 1)
      out.app = outlook_app(apps, static_cast<AppIndex>(std::countr_zero(waiting->candidates)));
    live.link = out;
  } else if (const auto* app = std::get_if<CallLinkApp>(&view.link.link)) {
    const Leaving leaving = app->app_on_mic ? Leaving::No
                            : view.hold     ? Leaving::Hold
                                            : Leaving::Grace;
    live.link = OutlookLinkApp{outlook_app(apps, app->linked_app), leaving};
  } else {
    live.link = OutlookLinkNone{};
  }

  for (auto shown : view.shown_apps.apps())
    live.apps.push_back(outlook_app(apps, shown));
  live.unknown_apps = view.unknown_apps;

  if (view.offer) {
    if (std::holds_alternative<CallLinkNone>(view.link.link) && view.on_mic.count() != 0)
      live.offer_from = view.live_since;
    else if (view.unknown_apps_since && view.unknown_apps != 0)
      live.offer_from = *view.unknown_apps_since + kUnknownAppsOfferDelay;
  }

  if (view.link.start_kind == session::kNoProvenance)
    live.session = OutlookSession{true, view.live_since};
  else if (view.resumed)
    live.session = OutlookSession{false, view.live_since};

  return {view.meeting_id, view.tracking_generation, revision, std::move(live)};
}

OrderedJson to_json(const RecordingOutlook& outlook) {
  OrderedJson out = OrderedJson::object();
  out["meetingId"] = outlook.meeting_id;
  out["generation"] = outlook.generation;
  out["revision"] = outlook.revision;
  if (!outlook.live) {
    out["live"] = nullptr;
    return out;
  }
  const auto& live = *outlook.live;
  OrderedJson body = OrderedJson::object();
  body["link"] = link_json(live.link);
  OrderedJson apps = OrderedJson::array();
  for (const auto& app : live.apps)
    apps.push_back(app_json(app));
  body["apps"] = std::move(apps);
  body["unknownApps"] = live.unknown_apps;
  body["offerFrom"] = live.offer_from ? OrderedJson(*live.offer_from) : OrderedJson(nullptr);
  if (live.session) {
    OrderedJson session = OrderedJson::object();
    session["kind"] = live.session->restarted ? "restarted" : "resumed";
    session["at"] = live.session->at;
    body["session"] = std::move(session);
  } else {
    body["session"] = nullptr;
  }
  body["holdSecs"] = live.hold_secs;
  body["mic"] = live.mic ? *live.mic : OrderedJson(nullptr);
  body["systemOutput"] = live.system_output ? *live.system_output : OrderedJson(nullptr);
  out["live"] = std::move(body);
  return out;
}

void set_link_choice(session::CallTracking& call, bool link_to_app, AppIndex app, double now) {
  if (link_to_app) {
    const auto on_mic = call.on_mic.apps();
    const bool app_on_mic = std::ranges::find(on_mic, app) != on_mic.end();
    call.link = CallLinkApp{app, app_on_mic};
    call.other_call_apps &= ~session::app_bit(app);
  } else {
    call.link = CallLinkNone{};
  }
  call.chosen_at = now;
  call.choice = link_to_app ? 1 : 0;
  call.chosen_app = app;
}

UnknownAppsState unknown_apps_state(std::uint64_t count,
                                    const std::vector<UnknownAppSighting>& sightings) {
  UnknownAppsState state;
  state.count = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(count, std::numeric_limits<std::uint32_t>::max()));
  if (state.count == 0) return state;
  std::optional<std::uint64_t> earliest;
  for (const auto& sighting : sightings)
    if (sighting.present && (!earliest || sighting.first_seen_ms < *earliest))
      earliest = sighting.first_seen_ms;
  if (earliest) state.since = static_cast<double>(*earliest) / 1000.0;
  return state;
}

void CallDetectionHooks::update_app_order(session::CallTracking& call, const CallAppCatalogue&) {
  call.shown_apps = call.on_mic;
}

AppList CallDetectionHooks::recent_apps_order(const AppList& list, const CallAppCatalogue&,
                                              AppSet) {
  return list;
}

CallDetectionHooks& call_detection_hooks(AppHandle& app) {
  static CallDetectionHooks null_hooks; // stateless
  auto hooks = app.managed<CallDetectionHooks>();
  // The handle keeps the registered object alive for the program's life.
  return hooks ? *hooks : null_hooks;
}

std::shared_ptr<const CallAppCatalogue> known_apps_snapshot(AppHandle& app) {
  if (auto registry = app.managed<KnownAppsRegistry>()) return registry->snapshot();
  return std::make_shared<const CallAppCatalogue>();
}

std::optional<RecordingOutlook> set_recording_link(session::SessionRegistry& registry,
                                                   const CallAppCatalogue& apps,
                                                   CallDetectionHooks& hooks,
                                                   std::uint64_t generation, bool link_to_app,
                                                   AppIndex app, double now) {
  auto state = registry.lock_session();
  if (!state->meeting_id || state->generation != generation ||
      state->tracking_generation != generation || state->call.auto_stopping)
    return std::nullopt;
  set_link_choice(state->call, link_to_app, app, now);
  hooks.update_app_order(state->call, apps);
  auto view = outlook_view(*state);
  if (!view) return std::nullopt;
  return build_outlook(apps, *view, ++state->outlook_revision);
}

std::optional<TrackingReport> track_observation(session::SessionState& state,
                                                const CallAppCatalogue& apps,
                                                CallDetectionHooks& hooks,
                                                const MicObservation& observation,
                                                const UnknownAppsState& unknown, bool re_report) {
  const auto previous = outlook_view(state);
  if (!state.meeting_id) return std::nullopt;

  auto& call = state.call;
  call.unknown_apps = unknown.count;
  call.unknown_apps_since = unknown.since;
  call.on_mic = hooks.recent_apps_order(observation.apps, apps, app_set_of_list(observation.apps));
  const AppSet on_mic = app_set_of_list(call.on_mic);

  Transition transition = Transition::Unchanged;
  if (auto* linked = std::get_if<CallLinkApp>(&call.link)) {
    const bool present = (on_mic & session::app_bit(linked->linked_app)) != 0;
    if (linked->app_on_mic && !present) {
      linked->app_on_mic = false;
      if (call.departures != std::numeric_limits<std::uint32_t>::max()) ++call.departures;
      transition = Transition::Departed;
    } else if (!linked->app_on_mic && present) {
      linked->app_on_mic = true;
      transition = Transition::Returned;
    }
  } else if (auto* waiting = std::get_if<CallLinkWaiting>(&call.link)) {
    const AppSet eligible = on_mic & waiting->candidates & ~waiting->excluded;
    if (auto picked = detected_call_app(apps, eligible)) {
      call.link = CallLinkApp{*picked, true};
      call.other_call_apps &= ~session::app_bit(*picked);
      transition = Transition::Linked;
    } else {
      waiting->excluded &= on_mic;
    }
  }
  hooks.update_app_order(call, apps);

  if (transition == Transition::Unchanged && re_report) {
    const auto* linked = std::get_if<CallLinkApp>(&call.link);
    if (linked && !linked->app_on_mic) transition = Transition::Departed;
  }

  TrackingReport report{*state.meeting_id, call.link,  state.generation, call.other_call_apps,
                        call.start_kind,   transition, std::nullopt};
  if (auto next = outlook_view(state); next && outlook_view_changed(previous, *next))
    report.outlook = build_outlook(apps, *next, ++state.outlook_revision);
  return report;
}

std::optional<TrackingReport> track_mic_event(AppHandle& app, const MicObservation& observation,
                                              bool re_report) {
  auto state = app.state();
  if (!state || !state->session) return std::nullopt;
  auto apps = known_apps_snapshot(app);
  auto& hooks = call_detection_hooks(app);
  const auto unknown = unknown_apps_state(observation.unknown_apps, hooks.unknown_app_sightings());

  std::optional<TrackingReport> report;
  {
    auto session = state->session->lock_session();
    report = track_observation(*session, *apps, hooks, observation, unknown, re_report);
  }
  if (report && report->outlook) emit_outlook(app, *report->outlook);
  return report;
}

void publish_outlook(AppHandle& app) {
  auto state = app.state();
  if (!state || !state->session) return;
  auto apps = known_apps_snapshot(app);
  std::optional<RecordingOutlook> outlook;
  {
    auto session = state->session->lock_session();
    auto view = outlook_view(*session);
    if (!view) return;
    outlook = build_outlook(*apps, *view, ++session->outlook_revision);
  }
  emit_outlook(app, std::move(*outlook));
}

RecordingOutlook stopped_outlook(session::SessionState& state, std::string meeting_id,
                                 std::uint64_t generation) {
  return {std::move(meeting_id), generation, ++state.outlook_revision, std::nullopt};
}

void emit_outlook(AppHandle& app, RecordingOutlook outlook) {
  // The header waits at least this long for a departed app before it shows a stop.
  constexpr std::uint64_t kMinHoldSecs = 10;
  if (outlook.live) {
    outlook.live->hold_secs = std::max<std::uint64_t>(auto_stop_grace_seconds(app), kMinHoldSecs);
    call_detection_hooks(app).fill_device_chips(*outlook.live);
  }
  app.shell().emit("recording:outlook", to_json(outlook));
}

} // namespace vorma::app::recording

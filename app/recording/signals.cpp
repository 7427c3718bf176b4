/*
 * Builds the cards about a recording around a call and hands them to the registered notification
 * service. For a started recording, the session is read at once on the caller's thread into a
 * small signal, and a task on the blocking pool then reads the calendar link, builds the card and
 * shows it. The quiet card is checked against the live session right before it is shown, and the
 * session is marked afterwards. Session state is read and written under the registry's lock, which
 * is released before the service is asked to show a card. The base service class supplies the
 * fallbacks used when nothing is registered.
 */
#include "app/recording/signals.h"

#include <utility>

#include "app/calendar/meeting_link_state.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/recording/call_prompt_candidates.h"
#include "app/recording/outlook.h"
#include "app/session/session.h"
#include "app/settings/settings.h"
#include "vorma-core/clock.h"
#include "vorma-core/log.h"

namespace vorma::app::recording {

namespace {

constexpr std::string_view kTarget = "vorma_app::signals";

} // namespace

// A field without a value leaves its key out instead of writing null. The actions array is written
// even when empty. The card's kind and its resume link are not part of the output.
OrderedJson to_json(const NotificationCard& card) {
  OrderedJson out = OrderedJson::object();
  if (card.meeting_id) out["meetingId"] = *card.meeting_id;
  if (card.app_name) out["appName"] = *card.app_name;
  if (card.app_short_name) out["appShortName"] = *card.app_short_name;
  if (card.calendar_event_key)
    out["calendarEventKey"] = calendar::to_json(*card.calendar_event_key);
  if (card.scheduled_start) out["scheduledStart"] = *card.scheduled_start;
  if (card.scheduled_end) out["scheduledEnd"] = *card.scheduled_end;
  if (card.candidate_count) out["candidateCount"] = *card.candidate_count;
  if (card.meeting_title) out["meetingTitle"] = *card.meeting_title;
  if (card.join_url) out["joinUrl"] = *card.join_url;
  OrderedJson actions = OrderedJson::array();
  for (const auto& action : card.actions) {
    OrderedJson entry = OrderedJson::object();
    entry["id"] = action.key;
    entry["label"] = action.label;
    actions.push_back(std::move(entry));
  }
  out["actions"] = std::move(actions);
  if (card.generation) {
    // The kind picks the key, so a reader can tell the two counters apart: a pending generation of
    // 7 becomes "pendingGeneration": 7, and no session key is written.
    const bool session = card.generation->kind == GenerationRef::Kind::Session;
    out[session ? "sessionGeneration" : "pendingGeneration"] = card.generation->value;
  }
  if (card.discardable_reason) out["discardableReason"] = *card.discardable_reason;
  return out;
}

bool SignalServices::show_notification(const NotificationCard&, bool) { return false; }

// Goes through the virtual show_notification, so a service that overrides only that one still
// receives the card. This base form has no key to give back.
std::optional<std::string> SignalServices::show_keyed_notification(const NotificationCard& card,
                                                                   bool recording) {
  (void)show_notification(card, recording);
  return std::nullopt;
}

void SignalServices::retire_card(const std::string&) {}

std::vector<std::string> SignalServices::card_keys_for(CardKind, const std::string&,
                                                       std::uint64_t) {
  return {};
}

bool SignalServices::show_silence_nudge(const std::string&, std::uint64_t,
                                        const std::optional<std::string>&,
                                        const std::optional<std::string>&) {
  return false;
}

std::optional<std::string> SignalServices::card_meeting_title(const std::string&) {
  return std::nullopt;
}

// A failed read is passed on as an error, which callers can tell from a meeting that has no link.
Result<std::optional<calendar::MeetingLinkState>>
SignalServices::read_meeting_link_state(AppHandle& app, const std::string& meeting_id) {
  auto state = app.state();
  if (!state || !state->db) return std::optional<calendar::MeetingLinkState>();
  VORMA_ASSIGN_OR_RETURN(auto stored, calendar::read_meeting_link_state(*state->db, meeting_id));
  // A stored meeting without a binding is reported just like one that was not found, so a value
  // returned from here has its binding set.
  if (!stored || !stored->binding) return std::optional<calendar::MeetingLinkState>();
  return stored;
}

CallCandidates SignalServices::call_candidates(AppHandle& app, const AppSummary& call,
                                               std::shared_ptr<const settings::Settings> settings) {
  auto state = app.state();
  // Missing settings also end here, because the search needs their calendar visibility.
  if (!state || !state->db || !settings) return CandidatesAdHoc{};
  return find_call_candidates(*state->db, now_seconds(), call, settings->calendar.visibility);
}

// Callers need no null check: without a registered service they get the base class, whose show
// methods report that nothing was shown.
SignalServices& signal_services(AppHandle& app) {
  static SignalServices null_services; // stateless
  auto services = app.managed<SignalServices>();
  // The handle keeps a registered object alive for the program's life.
  return services ? *services : null_services;
}

std::optional<std::string> recording_signal_app(const CallAppCatalogue& apps,
                                                const session::CallLink& link) {
  const auto* linked = std::get_if<session::CallLinkApp>(&link);
  if (linked == nullptr) return std::nullopt;
  return call_app_label(apps, linked->linked_app).second;
}

std::optional<RecordingSignal>
prepare_recording_signal(AppHandle& app, std::optional<std::string> app_name, bool offer_decline) {
  auto state = app.state();
  if (!state || !state->session) return std::nullopt;
  auto& registry = *state->session;

  RecordingSignal signal;
  signal.meeting_id = session::active_meeting_id(registry);
  if (!signal.meeting_id) {
    // With no active meeting the signal counts as pending even if nothing is parked. The id then
    // stays empty, and the card built later has no actions.
    signal.meeting_id = registry.pending().pending_meeting_id();
    signal.from_pending = true;
  }

  // Generation and link are copied under one lock so that they describe the same session state.
  // The inner scope ends the lock before the pending registry and the app catalogue are consulted.
  std::uint64_t generation = 0;
  session::CallLink link;
  {
    auto session = registry.lock_session();
    generation = session->generation;
    link = session->call.link;
  }

  // The generation is what later enables the decline action. A parked start takes the pending
  // counter, not the session's; if nothing is parked, none is set and decline is not offered.
  if (offer_decline) {
    if (!signal.from_pending)
      signal.generation = GenerationRef{GenerationRef::Kind::Session, generation};
    else if (auto pending = registry.pending().pending_generation())
      signal.generation = GenerationRef{GenerationRef::Kind::Pending, *pending};
  }

  // A name given by the caller wins. The copied link belongs to the session, so a parked start
  // without a given name stays unnamed.
  if (app_name)
    signal.app_name = std::move(app_name);
  else if (!signal.from_pending)
    signal.app_name = recording_signal_app(*known_apps_snapshot(app), link);
  return signal;
}

NotificationCard recording_started_card(const RecordingSignal& signal,
                                        const std::optional<calendar::MeetingLinkState>& link) {
  NotificationCard card;
  card.kind = CardKind::RecordingStarted;
  card.meeting_id = signal.meeting_id;
  card.app_name = signal.app_name;
  card.generation = signal.generation;
  // A meeting without a binding has no link.
  if (link && link->binding) {
    const calendar::CalendarBinding& binding = *link->binding;
    // The scheduled times are filled in for parked starts too; only the event key below is held
    // back from them.
    card.scheduled_start = binding.scheduled_start_at;
    card.scheduled_end = binding.scheduled_end_at;
    // A parked start's meeting may still change; its event is not offered for unlinking.
    if (!signal.from_pending && !binding.calendar_event_id.empty() && binding.calendar_source)
      card.calendar_event_key = calendar::event_key_of_binding(binding);
  }
  if (signal.meeting_id && card.calendar_event_key)
    card.actions.push_back({"unlink", "Unlink event"});
  // The generation is absent when the caller did not ask for decline, so this test covers that
  // choice as well.
  if (signal.meeting_id && signal.generation)
    card.actions.push_back({"decline", "Do not record this call"});
  return card;
}

void run_recording_signal(AppHandle& app, const RecordingSignal& signal) {
  // Checked again because this usually runs later than the preparation, on another thread.
  if (!app.state()) return;
  auto& services = signal_services(app);
  std::optional<calendar::MeetingLinkState> link;
  if (signal.meeting_id) {
    // A failed read costs only the schedule and the unlink action. The warning is logged and the
    // card still goes out.
    auto read = services.read_meeting_link_state(app, *signal.meeting_id);
    if (read)
      link = std::move(*read);
    else
      log::warn(kTarget, "recording_started: bind lookup failed: {}", read.error().message);
  }
  const auto card = recording_started_card(signal, link);
  // The flag is true whenever there is a meeting id, and that includes a parked start.
  services.show_notification(card, signal.meeting_id.has_value());
}

// The session is read before this returns, so the card describes the moment of the call even if
// the task runs late. The task captures app by reference, so the handle must outlive it.
void send_recording_signal(AppHandle& app, std::optional<std::string> app_name,
                           bool offer_decline) {
  auto signal = prepare_recording_signal(app, std::move(app_name), offer_decline);
  if (!signal) return;
  // The link read is database work, so the whole short task runs on the blocking pool.
  app.runtime().spawn_blocking(
      [&app, signal = std::move(*signal)] { run_recording_signal(app, signal); });
}

// Takes no lock itself: the caller must hold the session lock while passing the live state in.
std::optional<std::pair<std::string, std::uint64_t>>
quiet_nudge_target(const session::SessionState& state, const std::string& meeting_id,
                   std::uint64_t generation) {
  if (!state.meeting_id || *state.meeting_id != meeting_id) return std::nullopt;
  if (state.generation != generation) return std::nullopt;
  if (!std::holds_alternative<session::CallLinkNone>(state.call.link)) return std::nullopt;
  // A choice that was never made does not equal 0, so such a recording remains eligible.
  if (state.call.choice == 0 || state.call.quiet_nudged) return std::nullopt;
  return std::pair{meeting_id, generation};
}

std::optional<std::string> meeting_card_title(SignalServices& services,
                                              const std::string& meeting_id) {
  auto title = services.card_meeting_title(meeting_id);
  if (!title || *title == kNewRecordingTitle) return std::nullopt;
  return title;
}

void quiet_nudge_task(AppHandle& app, const std::string& meeting_id, std::uint64_t generation,
                      session::AppSet apps_on_mic) {
  auto state = app.state();
  if (!state || !state->session) return;
  auto& services = signal_services(app);
  // The title and the app name are gathered before the lock is taken, so these reads do not hold
  // up other users of the session.
  const auto title = meeting_card_title(services, meeting_id);
  std::optional<std::string> app_name;
  const auto apps = known_apps_snapshot(app);
  if (auto detected = detected_call_app(*apps, apps_on_mic))
    app_name = call_app_label(*apps, *detected).second;

  {
    auto session = state->session->lock_session();
    // Tested after the reads above, since the recording may have ended, been linked or been nudged
    // while they ran.
    if (!quiet_nudge_target(*session, meeting_id, generation)) return;
  }
  // A card that was not shown leaves the recording unmarked, so a later attempt can still show it.
  if (!services.show_silence_nudge(meeting_id, generation, title, app_name)) return;
  auto session = state->session->lock_session();
  // The lock was free while the card was shown. If generation 4 was nudged and generation 5 has
  // begun since, the new recording must not be marked.
  if (session->generation == generation) session->call.quiet_nudged = true;
}

} // namespace vorma::app::recording

/*
 * Builds the panel's events, renders them as ordered JSON and sends them to the windows. Each
 * factory fills the fields of one kind and leaves the others at their defaults; the rendering then
 * picks its keys by the type, so unused fields do not reach the payload. Sending a started or
 * targetChanged event also stores its controls in the manager, where the active controls command
 * reads them later.
 */
#include "app/dictation/dictation_events.h"

#include <fmt/format.h>

#include "app/database/invalidation.h"
#include "app/settings/settings_dictation.h"

namespace vorma::app::dictation {

namespace {
constexpr std::string_view kDictationEvent = "dictation:event";
}

// The controls are a full set, not a change: the emit stores them over the previous ones.
DictationEvent DictationEvent::started(ActiveControls c) {
  DictationEvent e;
  e.type = Type::Started;
  e.controls = std::move(c);
  return e;
}
DictationEvent DictationEvent::target_changed(ActiveControls c) {
  DictationEvent e;
  e.type = Type::TargetChanged;
  e.controls = std::move(c);
  return e;
}
DictationEvent DictationEvent::level(float rms) {
  DictationEvent e;
  e.type = Type::Level;
  e.rms = rms;
  return e;
}
DictationEvent DictationEvent::partial(std::string settled, std::string live) {
  DictationEvent e;
  e.type = Type::Partial;
  e.settled = std::move(settled);
  e.live = std::move(live);
  return e;
}
// Carries nothing but its kind: the payload is {"type":"finalizing"}.
DictationEvent DictationEvent::finalizing() {
  DictationEvent e;
  e.type = Type::Finalizing;
  return e;
}
DictationEvent DictationEvent::cleaning() {
  DictationEvent e;
  e.type = Type::Cleaning;
  return e;
}
DictationEvent DictationEvent::committed(std::string text, DictationDestination destination,
                                         std::optional<std::string> target_name) {
  DictationEvent e;
  e.type = Type::Committed;
  e.text = std::move(text);
  e.destination = destination;
  e.target_name = std::move(target_name);
  return e;
}
DictationEvent DictationEvent::cancelled(bool undoable) {
  DictationEvent e;
  e.type = Type::Cancelled;
  e.undoable = undoable;
  return e;
}
// The reason is kept as a struct and turned into JSON only when the event is rendered.
DictationEvent DictationEvent::blocked(DictationBlockedReason reason) {
  DictationEvent e;
  e.type = Type::Blocked;
  e.reason = reason;
  return e;
}
DictationEvent DictationEvent::error(std::string message) {
  DictationEvent e;
  e.type = Type::Error;
  e.message = std::move(message);
  return e;
}

namespace {

// No target makes the whole value null. With a target all three keys are present, and a missing
// icon is written as null rather than left out.
OrderedJson target_json(const std::optional<TargetView>& target) {
  if (!target) return nullptr;
  OrderedJson out = OrderedJson::object();
  out["name"] = target->name;
  // Both arms are spelled as OrderedJson because the conditional needs one common type.
  out["icon"] = target->icon ? OrderedJson(*target->icon) : OrderedJson(nullptr);
  out["focused"] = target->focused;
  return out;
}

// Adds to the caller's object: an event gets these keys after `type`, active_controls_json gets
// them alone. The order of the lines is the order of the keys.
void put_controls(OrderedJson& out, const ActiveControls& controls) {
  out["target"] = target_json(controls.target);
  out["variant"] = to_string(controls.variant);
  out["destination"] = to_string(controls.destination);
  out["canRefine"] = controls.can_refine;
  out["panelMode"] = settings::to_string(controls.panel_mode);
}

std::string_view type_name(DictationEvent::Type type) {
  using T = DictationEvent::Type;
  switch (type) {
  case T::Started: return "started";
  case T::TargetChanged: return "targetChanged";
  case T::Level: return "level";
  case T::Partial: return "partial";
  case T::Finalizing: return "finalizing";
  case T::Cleaning: return "cleaning";
  case T::Committed: return "committed";
  case T::Cancelled: return "cancelled";
  case T::Blocked: return "blocked";
  case T::Error: return "error";
  }
  // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
  // about a kind added without a name.
  return "error";
}

std::string_view kind_name(DictationBlockedReason::Kind kind) {
  using K = DictationBlockedReason::Kind;
  switch (kind) {
  case K::NotReady: return "notReady";
  case K::MeetingActive: return "meetingActive";
  case K::AgentListening: return "agentListening";
  case K::DownloadFailed: return "downloadFailed";
  }
  return "notReady";
}

std::string_view stage_name(DictationBlockedReason::Stage stage) {
  using S = DictationBlockedReason::Stage;
  switch (stage) {
  case S::Downloading: return "downloading";
  case S::Updating: return "updating";
  case S::Warming: return "warming";
  }
  // The same stage that a NotReady reason without one is given.
  return "warming";
}

} // namespace

OrderedJson dictation_event_json(const DictationEvent& event) {
  using T = DictationEvent::Type;
  OrderedJson out = OrderedJson::object();
  // Written first because OrderedJson keeps the order of insertion.
  out["type"] = type_name(event.type);
  switch (event.type) {
  case T::Started:
  // Both kinds carry the same keys, so the panel can read them alike.
  case T::TargetChanged: put_controls(out, event.controls); break;
  case T::Level: out["rms"] = event.rms; break;
  case T::Partial:
    out["settled"] = event.settled;
    out["live"] = event.live;
    break;
  case T::Finalizing:
  case T::Cleaning: break;
  case T::Committed:
    out["text"] = event.text;
    out["destination"] = to_string(event.destination);
    // The key is there even without a name, as null.
    out["target"] = event.target_name ? OrderedJson(*event.target_name) : OrderedJson(nullptr);
    break;
  case T::Cancelled: out["undoable"] = event.undoable; break;
  case T::Blocked: out["reason"] = dictation_blocked_reason(event.reason); break;
  case T::Error: out["message"] = event.message; break;
  }
  return out;
}

OrderedJson dictation_blocked_reason(const DictationBlockedReason& reason) {
  OrderedJson out = OrderedJson::object();
  out["kind"] = kind_name(reason.kind);
  // NotReady without a stage gives {"kind":"notReady","stage":"warming"}. For the other kinds a
  // stage is left out even if it is set.
  if (reason.kind == DictationBlockedReason::Kind::NotReady)
    out["stage"] = stage_name(reason.stage.value_or(DictationBlockedReason::Stage::Warming));
  return out;
}

OrderedJson active_controls_json(const ActiveControls& controls) {
  OrderedJson out = OrderedJson::object();
  put_controls(out, controls);
  return out;
}

std::string blocked_reason_name(const DictationBlockedReason& reason) {
  using K = DictationBlockedReason::Kind;
  using S = DictationBlockedReason::Stage;
  switch (reason.kind) {
  case K::NotReady: {
    // The same fallback as in the JSON, so the log and the panel name the same stage.
    const S stage = reason.stage.value_or(S::Warming);
    const char* name = stage == S::Downloading ? "Downloading"
                       : stage == S::Updating  ? "Updating"
                                               : "Warming";
    // In a format string doubled braces print single ones: Updating gives "NotReady { stage:
    // Updating }". The plain literal at the end of the function needs no doubling.
    return fmt::format("NotReady {{ stage: {} }}", name);
  }
  case K::MeetingActive: return "MeetingActive";
  case K::AgentListening: return "AgentListening";
  case K::DownloadFailed: return "DownloadFailed";
  }
  return "NotReady { stage: Warming }";
}

void emit_dictation_event(AppHandle& app, DictationManager& manager, const DictationEvent& event) {
  (void)database::emit_to_windows(app, kDictationEvent, dictation_event_json(event));
  if (event.type == DictationEvent::Type::Started ||
      event.type == DictationEvent::Type::TargetChanged) {
    // Taken after the event has gone out, so the mutex is not held during the send. It covers the
    // assignment, so a reader sees one whole set of controls.
    std::lock_guard lock(manager.controls_mutex);
    manager.active_controls = event.controls;
  }
}

void emit_dictation_event_if_current(AppHandle& app, DictationManager& manager, std::uint64_t epoch,
                                     const DictationEvent& event) {
  // With epoch 4 and generation 5 nothing is sent, and the stored controls stay as they are, since
  // the store is part of the call that is skipped.
  if (manager.generation.load() != epoch) return;
  emit_dictation_event(app, manager, event);
}

} // namespace vorma::app::dictation

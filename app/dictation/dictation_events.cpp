// Stand-in bodies; the dictation events are built next.
#include "app/dictation/dictation_events.h"

namespace vorma::app::dictation {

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

OrderedJson dictation_event_json(const DictationEvent&) { return OrderedJson::object(); }
OrderedJson dictation_blocked_reason(const DictationBlockedReason&) {
  return OrderedJson::object();
}
OrderedJson active_controls_json(const ActiveControls&) { return OrderedJson::object(); }
std::string blocked_reason_name(const DictationBlockedReason&) { return {}; }
void emit_dictation_event(AppHandle&, DictationManager&, const DictationEvent&) {}
void emit_dictation_event_if_current(AppHandle&, DictationManager&, std::uint64_t,
                                     const DictationEvent&) {}

} // namespace vorma::app::dictation

// The dictation panel's one event, `dictation:event`: its payloads, tagged by
// `type`, and how they are sent: directly, or only while the panel still
// shows the dictation that sent them (its epoch is the current generation).
//
//   emit_dictation_event(app, *manager, DictationEvent::started(view, controls));
//   emit_dictation_event_if_current(app, *manager, epoch, DictationEvent::level(0.2f));
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/dictation/dictation_manager.h"
#include "vorma-core/json.h"

namespace vorma::app::dictation {

struct DictationEvent {
  enum class Type : std::uint8_t {
    Started,
    TargetChanged,
    Level,
    Partial,
    Finalizing,
    Cleaning,
    Committed,
    Cancelled,
    Blocked,
    Error,
  };
  Type type = Type::Started;
  // Started, TargetChanged: the controls (target null when none).
  ActiveControls controls;
  float rms = 0;                                                      // Level
  std::string settled, live;                                          // Partial
  std::string text;                                                   // Committed
  DictationDestination destination = DictationDestination::Clipboard; // Committed
  std::optional<std::string> target_name; // Committed: null when left on the clipboard
  bool undoable = false;                  // Cancelled
  DictationBlockedReason reason;          // Blocked
  std::string message;                    // Error

  static DictationEvent started(ActiveControls controls);
  static DictationEvent target_changed(ActiveControls controls);
  static DictationEvent level(float rms);
  static DictationEvent partial(std::string settled, std::string live);
  static DictationEvent finalizing();
  static DictationEvent cleaning();
  static DictationEvent committed(std::string text, DictationDestination destination,
                                  std::optional<std::string> target_name);
  static DictationEvent cancelled(bool undoable);
  static DictationEvent blocked(DictationBlockedReason reason);
  static DictationEvent error(std::string message);
};

// The payload: `type` first, then the keys of its kind in their order.
OrderedJson dictation_event_json(const DictationEvent& event);
// {"kind": ..., "stage": ...}; `stage` only for notReady.
OrderedJson dictation_blocked_reason(const DictationBlockedReason& reason);
// The ActiveControls object (target, variant, destination, canRefine, panelMode).
OrderedJson active_controls_json(const ActiveControls& controls);
// "NotReady { stage: Warming }", "MeetingActive", ... (log lines).
std::string blocked_reason_name(const DictationBlockedReason& reason);

// Emits to every window; "started" and "targetChanged" also store their
// controls as the manager's `active_controls`. Failures are dropped.
void emit_dictation_event(AppHandle& app, DictationManager& manager, const DictationEvent& event);
// Emits only while `generation` still equals `epoch`.
void emit_dictation_event_if_current(AppHandle& app, DictationManager& manager, std::uint64_t epoch,
                                     const DictationEvent& event);

} // namespace vorma::app::dictation

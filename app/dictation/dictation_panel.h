// The dictation panel (window "dictation", page "index.html?window=dictation",
// 460 × 184 logical pixels, 12 above the bottom of the work area): showing it
// numbers the showing, hiding resets it, a refusal shows for 5 s, and the
// Escape key is armed as a global shortcut while the panel needs it.
//
//   const std::uint64_t epoch = show_dictation_window(app);
//   hide_panel_if_current(app, epoch);
#pragma once

#include <cstdint>

#include "app/dictation/dictation_manager.h"

namespace vorma::app::dictation {

// Creates the panel hidden when none exists (the engine's prewarm).
void ensure_dictation_panel(AppHandle& app);
// Advances the generation and shows the panel; the epoch of this showing
// (0 without an application state).
std::uint64_t show_dictation_window(AppHandle& app);
// Clears the controls and the refusal, emits `dictation:reset`, hides.
void hide_dictation_panel(AppHandle& app);
// Posts to the UI thread a hide that happens only while `epoch` is current.
void hide_panel_if_current(AppHandle& app, std::uint64_t epoch);
// The reveal step of `dictation_reveal_panel`.
void reveal_dictation_panel(AppHandle& app, std::uint64_t epoch);
// Registers Escape (unless a hotkey setting is "Escape"); whether it did.
bool dictation_escape(AppHandle& app);
void disarm_dictation_escape(AppHandle& app);
// Shows a refused start with its reason and dismisses it after 5 s.
void refuse_dictation_start(AppHandle& app, DictationManager& manager,
                            DictationBlockedReason reason);
// The Escape key and `dictation_cancel`: Escape to a running dictation, else
// hides a refusal on show.
void cancel_dictation(AppHandle& app);

} // namespace vorma::app::dictation

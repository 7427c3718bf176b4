// Stand-in bodies; the dictation panel is built next.
#include "app/dictation/dictation_panel.h"

namespace vorma::app::dictation {

void ensure_dictation_panel(AppHandle&) {}
std::uint64_t show_dictation_window(AppHandle&) { return 0; }
void hide_dictation_panel(AppHandle&) {}
void hide_panel_if_current(AppHandle&, std::uint64_t) {}
void reveal_dictation_panel(AppHandle&, std::uint64_t) {}
bool dictation_escape(AppHandle&) { return false; }
void disarm_dictation_escape(AppHandle&) {}
void refuse_dictation_start(AppHandle&, DictationManager&, DictationBlockedReason) {}
void cancel_dictation(AppHandle&) {}

} // namespace vorma::app::dictation

// Stand-in bodies; the output mute is built next.
#include "app/dictation/output_mute.h"

namespace vorma::app::dictation {

bool mute_other_audio(AppHandle&, const std::atomic<bool>&) { return false; }
void restore_output_mute(AppHandle&, bool) {}

} // namespace vorma::app::dictation

// Stand-in body; the chimes are built next.
#include "app/dictation/chime.h"

namespace vorma::app::dictation {

void play_dictation_chime(AppHandle&, Chime) {}

} // namespace vorma::app::dictation

// Stand-in body; the dictation session is built next.
#include "app/dictation/dictation_session.h"

namespace vorma::app::dictation {

void run_dictation_session(DriverContext&, StartDictation) {}

} // namespace vorma::app::dictation

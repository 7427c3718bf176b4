// One dictation, from the driver's Start to the text delivered, stored and
// the panel put away. Runs on the "dictation-driver" thread, which waits for
// it; everything it does reaches the user through `dictation:event`, logs and
// the stored row.
//
//   run_dictation_session(context, std::move(start));
#pragma once

#include "app/dictation/driver_context.h"

namespace vorma::app::dictation {

void run_dictation_session(DriverContext& context, StartDictation start);

} // namespace vorma::app::dictation

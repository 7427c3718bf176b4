// When an imported file was recorded: the MPEG-4 movie header's creation time
// when it fits, else the file's modification time less its duration.
//
//   if (auto start = recorded_at(request, duration_s, now_seconds())) mark_import_recorded(...);
#pragma once

#include <optional>

#include "app/engine/import/import_types.h"

namespace vorma::app::engine {

// Seconds since the Unix epoch, or nothing (always nothing for a companion
// import). Logs "import: recorded_at source={container|modified|none}".
std::optional<double> recorded_at(const ImportRequest& request, double duration_s, double now);

} // namespace vorma::app::engine

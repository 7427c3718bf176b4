// The running recording's audio as a clip source, so that a line of the
// meeting being recorded is cut from the live capture before its shards
// exist.
//
//   HistoryClipContext clips{state->voicerefs_dir, live_clip_source(app)};
#pragma once

#include <optional>

#include "app/speaker/voice_refs/from_history.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::speaker::commands {

// Nothing when no recording runs (or no engine is managed).
std::optional<LiveClipSource> live_clip_source(AppHandle& app);

} // namespace vorma::app::speaker::commands

// Whether the packs a transcription tier needs are installed: every pack of
// the catalogue that the engine uses under that tier, leaving out the
// recognisers and previews of the other tiers.
//
//   if (models_ready_for_variant(*state->downloads, "fast")) load_now();
#pragma once

#include <string_view>

namespace vorma::app {
class DownloadManager;
}

namespace vorma::app::engine {

// True when no needed pack is missing (an empty catalogue answers true). Any
// tier text other than "fast" and "v3" is taken as "v2".
bool models_ready_for_variant(const DownloadManager& downloads, std::string_view tier);

} // namespace vorma::app::engine

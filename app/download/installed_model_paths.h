// The folders of the model packs whose download is complete, by the pack
// kind's key ("asr", "vad", "ctcVocab", ...; the previews as "nemotron" and
// "nemotronMultilingual", the names the engine's loaders read): what the engine's loaders and the
// dictation vocabulary receive. Empty while nothing is installed.
//
//   auto paths = installed_model_paths(*state->downloads);
//   if (auto ctc = paths.find("ctcVocab"); ctc != paths.end()) load(ctc->second);
#pragma once

#include "vorma-inference/asr_variant.h"

namespace vorma::app {

class DownloadManager;

// Every catalogue pack marked complete, as its folder under the models folder.
inference::ModelPaths installed_model_paths(const DownloadManager& downloads);

} // namespace vorma::app

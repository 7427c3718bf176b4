// The import session over any block source, with the engine's workers and
// model slot replaceable: what `run_import_session` runs with the file's
// decoder, and what tests run with blocks of their own.
//
//   DecoderBlocks blocks(admitted.decoder);
//   return run_import_file(app, import_file_of(admitted), blocks, title, cancelled);
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/engine/import/import_feed.h"
#include "app/engine/import/offline_loader.h"
#include "app/engine/import/session.h"
#include "vorma-engine/models/live_loader.h" // LoaderThreads

namespace vorma::app::engine {

// What the session knows of the admitted file besides its audio.
struct ImportFile {
  std::string meeting_id;
  ImportRequest request;
  inference::ModelPaths model_paths;
  std::string tier;
  std::uint64_t declared_ms = 0;
  std::uint32_t declared_rate = 0;
};

ImportFile import_file_of(const AdmittedImport& admitted);

struct ImportSessionHooks {
  std::function<vorma::engine::ModelLoadGuard()> lock_models = vorma::engine::lock_model_load;
  // The system lane's worker pair (`commit_worker` and `inference_worker`).
  vorma::engine::LoaderThreads workers{};
};

ImportOutcome run_import_file(AppHandle& app, ImportFile file, ImportBlockSource& blocks,
                              std::optional<std::string> title, const ImportCancelProbe& cancelled,
                              const ImportSessionHooks& hooks = {});

} // namespace vorma::app::engine

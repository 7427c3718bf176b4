// One imported file through the speech engine: the admission that probes the
// file and claims the recording session, and the session that feeds the
// decoded audio to a system-lane worker pair and leaves an ordinary meeting
// marked as an import (or nothing, when it fails or is cancelled).
//
//   auto admitted = decode_import_file(app, request);       // on a blocking thread
//   if (!admitted) return admitted.error();
//   ImportOutcome outcome = run_import_session(app, std::move(*admitted), std::nullopt,
//                                              [&] { return is_import_cancelled(app, gen); });
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/engine/import/decoder.h"
#include "app/engine/import/import_types.h"
#include "vorma-inference/asr_variant.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::engine {

struct AdmittedImport {
  std::string meeting_id; // the companion's, else a fresh lowercase UUID v4
  ImportDecoder decoder;
  ImportRequest request;
  inference::ModelPaths model_paths; // resolved for `tier` at admission
  std::string tier;                  // "v2", "fast" or "v3"
};

// Answers whether the import should stop; consulted at the session's
// cancellation points.
using ImportCancelProbe = std::function<bool()>;

// Must run on a blocking thread. Busy, ModelsNotReady or Rejected(sentence).
std::expected<AdmittedImport, AdmitError> decode_import_file(AppHandle& app,
                                                             const ImportRequest& request);

// Runs the admitted import to its end on the calling thread. `title` is the
// user's; none gives the default title.
ImportOutcome run_import_session(AppHandle& app, AdmittedImport admitted,
                                 std::optional<std::string> title,
                                 const ImportCancelProbe& cancelled);

// "import:reveal" {} (the front end shows its imports view).
void emit_import_reveal(AppHandle& app);
// Logs "import: error surfaced — {}" and sends "import:error" {"message"}.
void emit_import_error(AppHandle& app, std::string_view message);

// The companion's file name, else the path's last component; none when empty.
std::optional<std::string> import_source_name(const ImportRequest& request);
// "Phone recording" / "Apple Watch recording" for a companion; else the
// file's stem with '-' and '_' as spaces and runs of white space collapsed;
// none when nothing is left.
std::optional<std::string> default_import_title(const ImportRequest& request);

} // namespace vorma::app::engine

// Fresh chapters for one meeting on the user's request: the summary's model
// is asked for chapters alone, and they replace the stored ones whatever
// their stamp (the user asked for new ones).
//
//   // the caller holds the summary slot under `token` as a chapter run
//   Result<bool> done = regenerate_chapters(app, meeting_id, token);
//   if (!done) show(done.error().message);   // a sentence for the user
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "app/llm/streaming.h"
#include "vorma-core/error.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::llm {

// Blocks. True when new chapters were stored; false when the run was
// displaced or cancelled (nothing to say); otherwise a sentence for the
// user. `abort` ends the waits for the meeting text and the local model.
// The stored chapters change only on true.
Result<bool> regenerate_chapters(AppHandle& app, std::string_view meeting_id,
                                 std::uint64_t run_token,
                                 std::optional<CancelWatch> abort = std::nullopt);

} // namespace vorma::app::llm

// The eager clipboard writes of one dictation's delivery, shared by the paste
// and the restore: writing the text outright (ending any promise first),
// turning an outstanding promise into a written entry, and ending it.
//
//   if (auto written = write_text_now(clip, text, false); !written) log(written.error());
#pragma once

#include <string>
#include <string_view>

#include "app/dictation/clipboard_delivery.h"
#include "vorma-core/error.h"

namespace vorma::app::dictation {

inline constexpr std::string_view kDeliveryLog = "vorma_app::dictation";

// Ends the held promise, if any, and empties the slot.
void close_promise(ClipboardSession& clip);

// Ends a held promise, then writes `text` for every reader; with
// `exclude_from_history` clipboard managers keep no copy.
Status write_text_now(ClipboardSession& clip, const std::string& text, bool exclude_from_history);

// Writes the promised text outright (kept out of clipboard history), then ends
// the promise. Without a promise nothing is touched. Writing first means the
// ending promise no longer owns the clipboard and leaves nothing of its own.
Status materialise_promise(ClipboardSession& clip);

} // namespace vorma::app::dictation

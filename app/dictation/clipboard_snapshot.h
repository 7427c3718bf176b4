// Saving what the user has on the clipboard before dictation writes its own
// text, so that it can be put back after the paste: the plain text and the
// markup, within a short deadline, and nothing at all for concealed contents
// (a password), copied files, or contents that change while being read.
//
//   ClipboardSnapshot saved = take_clipboard_snapshot(clip);
//   if (saved.items.empty()) ... nothing will be put back
#pragma once

#include <chrono>

#include "app/dictation/clipboard_delivery.h"

namespace vorma::app::dictation {

// How long the snapshot may delay the paste.
inline constexpr std::chrono::milliseconds kSnapshotBudget{150};

// The user's plain text and markup, or an empty snapshot when they cannot or
// should not be saved. `sequence` is the clipboard's sequence number read
// before anything was read.
ClipboardSnapshot take_clipboard_snapshot(ClipboardSession& clip);

} // namespace vorma::app::dictation

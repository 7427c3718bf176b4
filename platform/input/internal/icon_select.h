// Picks one picture out of a window's `_NET_WM_ICON` property: a run of
// entries, each its width, its height and width × height pixels packed as
// 0xAARRGGBB in the low 32 bits of a cardinal.
//
//   auto icon = nearest_icon(cardinals, 32);   // the entry nearest 32 × 32, in RGBA
#pragma once

#include <optional>
#include <span>

#include "platform/input/desktop_windows.h"

namespace vorma::input::internal {

// Entries larger than this on a side are skipped: no application icon needs
// them, and their pixels would be costly to convert.
inline constexpr unsigned long kMaxIconSide = 1024;

// The entry whose larger side is nearest to `size` (the larger entry on a
// tie), converted to RGBA. The property is another program's data: an entry
// that declares more pixels than remain ends the walk, and empty or oversized
// entries are skipped. None when no entry is usable.
std::optional<IconImage> nearest_icon(std::span<const unsigned long> cardinals, int size);

} // namespace vorma::input::internal

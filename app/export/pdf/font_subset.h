// A TrueType face cut down to the glyphs a document draws, for embedding a
// large face (a CJK one is several megabytes) at the size of what it shows.
// Glyph numbers stay as they were, so text already written with them stays valid.
//
//   VORMA_ASSIGN_OR_RETURN(std::string ttf, subset_truetype(file, 0, {3, 17}, U"ab"));
#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "vorma-core/error.h"

namespace vorma::app::exports {

// A standalone TrueType file (never a collection) holding glyph 0, `glyphs`
// and the glyphs `characters` map to, without layout tables or hinting.
Result<std::string> subset_truetype(std::span<const unsigned char> file, int face_index,
                                    const std::set<std::uint16_t>& glyphs,
                                    std::u32string_view characters);

} // namespace vorma::app::exports

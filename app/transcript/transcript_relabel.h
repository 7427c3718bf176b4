// Rewriting one segment after a transcript correction: the new text, and the word
// timings carried over so that surviving words keep their times (the alignment is
// vorma-vocab's relabel).
//
//   // on an error, the caller's transaction decides
//   VORMA_TRY(relabel_segment_text(tx.connection(), segment_id, "the Kubectl", old_json));
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vorma-core/error.h"

namespace vorma::app::database {
class Connection;
}

namespace vorma::app::transcript {

struct RelabeledSegment {
  std::string segment_id;
  std::string text;
  std::optional<std::string> word_timings; // JSON text; none writes NULL

  bool operator==(const RelabeledSegment&) const = default;
};

// The `wordTimings` to store with `new_text`: none stays none, unreadable timings are
// kept as they were, otherwise the relabelled list (an empty array when either side
// has no words).
std::optional<std::string> relabel_word_timings_json(std::string_view new_text,
                                                     const std::optional<std::string>& old_json);

// Writes the new text and relabelled timings of `segment_id` on `conn`, inside the
// transaction the caller holds; nothing is committed here.
// Error: "Failed to update segment {id}: {error}".
vorma::Result<RelabeledSegment> relabel_segment_text(database::Connection& conn,
                                                     std::string_view segment_id,
                                                     std::string_view new_text,
                                                     const std::optional<std::string>& old_json);

} // namespace vorma::app::transcript

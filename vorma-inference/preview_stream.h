// The streaming preview decoder of a lane or a dictation session: an EOU or
// a Nemotron decoder behind one set of calls, with the window and hop each
// wants.
//
//   PreviewDecoder preview = new_preview_stream(bundle);
//   auto [window, hop] = preview_window(preview);
//   auto step = process_chunk(preview, samples.subspan(start, window), start);
//   if (step && *step && !(*step)->empty()) text = preview_text(preview);
//   reset_preview_stream(preview);  // next utterance
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "vorma-core/error.h"
#include "vorma-inference/preview_bundle.h"
#include "vorma-inference/preview_eou.h"
#include "vorma-inference/preview_nemotron.h"
#include "vorma-inference/word_timings.h"

namespace vorma::inference {

using PreviewDecoder = std::variant<EouDecoder, NemotronDecoder>;

// EOU: fresh caches over the log-mel front end; Nemotron: `new_nemotron_stream`.
PreviewDecoder new_preview_stream(const PreviewBundle& bundle);

struct PreviewWindow {
  std::uint64_t window = 0; // samples per step
  std::uint64_t hop = 0;    // samples between step starts
};

// Nemotron: chunk_mel_frames x 160 for both; EOU: 10080 every 5120.
PreviewWindow preview_window(const PreviewDecoder& decoder);

// One preview step on `samples`, which start `window_start` samples into the
// utterance. The new token ids of the step (possibly none), or nothing when
// the step had no new audio: an empty window, or an EOU window that ends at or
// before what the decoder has already seen. The EOU decoder's samples seen
// rise to window start + length.
vorma::Result<std::optional<std::vector<std::uint32_t>>>
process_chunk(PreviewDecoder& decoder, std::span<const float> samples, std::uint64_t window_start);

// The text so far: Nemotron's decoded tokens (prompt and tags skipped), EOU's
// detokenised tokens.
std::string preview_text(const PreviewDecoder& decoder);

// Words so far, milliseconds from the decoder's stream start.
std::vector<WordTiming> preview_word_timings(const PreviewDecoder& decoder);

// The language the Nemotron decoder detected; none for EOU.
std::optional<std::string> preview_language(const PreviewDecoder& decoder);

// Back to the initial state for the next utterance: fresh caches and decoder
// state, no tokens, no detected language.
void reset_preview_stream(PreviewDecoder& decoder);

} // namespace vorma::inference

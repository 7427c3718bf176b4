/*
 * Forwards each step of a dictation to the utterance stream's functions, adding no locking or
 * state beyond the stream itself. Samples enter through `push`, the corrected regions come back
 * through `merge`, and `final_text` closes the stream's text once the caller has flushed and
 * waited while `pending` holds. The decoder, voice state and bundle are held by reference and must
 * outlive this object.
 */
#include "app/dictation/internal/utterance_recognizer.h"

namespace vorma::app::dictation::internal {

UtteranceRecognizer::UtteranceRecognizer(inference::PreviewDecoder& decoder,
                                         inference::VadState& vad,
                                         vorma::engine::dictation::DictationBundle& bundle)
    : decoder_(decoder), vad_(vad), bundle_(bundle), stream_(new_listen_stream(decoder)) {}

std::optional<std::string> UtteranceRecognizer::push(std::span<const float> samples) {
  return vorma::engine::dictation::utterance_stream_push(stream_, decoder_, vad_, bundle_, samples);
}

// A stop has no trailing silence to trim: the whole open utterance goes.
void UtteranceRecognizer::flush() {
  vorma::engine::dictation::utterance_stream_flush(stream_, decoder_, bundle_, 1);
}

void UtteranceRecognizer::merge(RegionResult result) {
  merge_region_result(stream_, std::move(result));
}

bool UtteranceRecognizer::pending() const { return regions_pending(stream_); }

std::string UtteranceRecognizer::settled() const { return settled_stream_text(stream_); }

// Read from the decoder, not the stream: this is the preview, apart from the settled text.
std::string UtteranceRecognizer::live() const { return inference::preview_text(decoder_); }

std::string UtteranceRecognizer::final_text() { return finish_region_texts(stream_); }

} // namespace vorma::app::dictation::internal

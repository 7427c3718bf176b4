/*
 * Sends each preview call to whichever of the two decoder types the variant holds, so callers
 * step, read and reset either one through the same functions. The two part ways in process_chunk:
 * Nemotron chunks are passed on as they come, while EOU windows overlap and are checked against
 * samples_seen. Steps leave tokens and language in the decoder, the read functions report them,
 * and a reset clears them for the next utterance.
 */
#include "vorma-inference/preview_stream.h"

namespace vorma::inference {

namespace {
// Gathers the call operators of several lambdas so that std::visit picks one by alternative; an
// alternative that no lambda accepts is a compile error.
template <class... F> struct Overload : F... { using F::operator()...; };
template <class... F> Overload(F...) -> Overload<F...>;
} // namespace

PreviewDecoder new_preview_stream(const PreviewBundle& bundle) {
  return std::visit(
      Overload{[](const EouBundle& b) -> PreviewDecoder { return new_eou_stream(b); },
               [](const NemotronBundle& b) -> PreviewDecoder { return new_nemotron_stream(b); }},
      bundle);
}

PreviewWindow preview_window(const PreviewDecoder& decoder) {
  if (const auto* nemotron = std::get_if<NemotronDecoder>(&decoder)) {
    auto chunk = nemotron_chunk_samples(*nemotron);
    return {chunk, chunk};
  }
  return {kEouWindowSamples, kEouHopSamples};
}

vorma::Result<std::optional<std::vector<std::uint32_t>>>
process_chunk(PreviewDecoder& decoder, std::span<const float> samples, std::uint64_t window_start) {
  using Step = std::optional<std::vector<std::uint32_t>>;
  if (samples.empty()) return Step{};
  if (auto* nemotron = std::get_if<NemotronDecoder>(&decoder)) {
    VORMA_ASSIGN_OR_RETURN(auto tokens, nemotron_stream_chunk(*nemotron, samples));
    return Step{std::move(tokens)};
  }
  auto& eou = std::get<EouDecoder>(decoder);
  // With windows of 10080 every 5120, the second ends at 15200, past the 10080 seen, so it runs
  // although its first 4960 samples are repeats.
  std::uint64_t window_end = window_start + samples.size();
  // A window wholly inside what was decoded would repeat its tokens.
  if (eou.samples_seen > 0 && window_end <= eou.samples_seen) return Step{};
  VORMA_ASSIGN_OR_RETURN(auto tokens, eou_stream_chunk(eou, samples, window_start));
  // Reached only when the step succeeded, so a failed window is not counted here and is not
  // skipped when offered again.
  eou.samples_seen = std::max(eou.samples_seen, window_end);
  return Step{std::move(tokens)};
}

std::string preview_text(const PreviewDecoder& decoder) {
  return std::visit(Overload{[](const EouDecoder& d) { return eou_text(d); },
                             [](const NemotronDecoder& d) { return nemotron_text(d); }},
                    decoder);
}

std::vector<WordTiming> preview_word_timings(const PreviewDecoder& decoder) {
  return std::visit(Overload{[](const EouDecoder& d) { return eou_word_timings(d); },
                             [](const NemotronDecoder& d) { return nemotron_word_timings(d); }},
                    decoder);
}

std::optional<std::string> preview_language(const PreviewDecoder& decoder) {
  if (const auto* nemotron = std::get_if<NemotronDecoder>(&decoder)) return nemotron->language;
  return std::nullopt;
}

void reset_preview_stream(PreviewDecoder& decoder) {
  std::visit(
      Overload{[](EouDecoder& d) { eou_reset(d); }, [](NemotronDecoder& d) { nemotron_reset(d); }},
      decoder);
}

} // namespace vorma::inference

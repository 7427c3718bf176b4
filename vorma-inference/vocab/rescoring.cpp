/*
 * Gives one recognised text a pass against the user's terms and logs what came of it. Cheap gates
 * come first (booster, tokens, text, language); then token times become pieces, a spotter looks
 * for the terms in a ready CTC matrix or, without one, in the audio, and scan_terms weighs the
 * detections through the evaluator. Each exit moves a text into result.text: the input's own,
 * unless the scan reports a change. The input is taken by value because its matrix and text are
 * consumed on the way.
 */
#include "vorma-inference/vocab/rescoring.h"

#include <algorithm>

#include "vorma-core/log.h"
#include "vorma-inference/vocab/unicode_text.h"

namespace vorma::inference::vocab {

namespace {

// Language detection is not trusted on texts shorter than this.
constexpr std::size_t kLanguageGateMinWords = 8;
constexpr double kMinSecondsPerFrame = 0.001;

// Counts the steps from white space into a word, so runs of spaces and spaces at either end add
// nothing: "  a  b " gives 2. Works on decoded characters, not bytes.
std::size_t count_words(std::string_view text) {
  std::size_t words = 0;
  bool in_word = false;
  for (char32_t c : unicode::decode_utf8_lossy(text)) {
    const bool space = unicode::is_white_space(c);
    if (!space && !in_word) ++words;
    in_word = !space;
  }
  return words;
}

void log_counters(std::string_view label, const ScanCounters& counters) {
  // A pass that evaluated nothing is logged at Trace, which keeps Debug for passes that had a
  // candidate to weigh.
  const bool worked = counters.evaluated != 0 || counters.replaced != 0;
  log::log(worked ? log::Level::Debug : log::Level::Trace, kVocabStateTarget,
           "{} vocab-rescore: {}", label, format_scan_counters(counters));
  if (!worked) return;
  for (const auto& r : counters.rejections) {
    log::trace(kVocabStateTarget, "{} vocab-rescore rejected: '{}' vs '{}' sim={:.2f} ({})", label,
               r.original_phrase, r.term_text, r.similarity, r.reason);
  }
  if (counters.rejections_not_itemised > 0) {
    log::trace(kVocabStateTarget, "{} vocab-rescore: {} further rejection(s) not itemised", label,
               counters.rejections_not_itemised);
  }
}

} // namespace

SpotResult BundleSpotter::spot_matrix(CtcLogProbs log_probs,
                                      std::span<const VocabularyTerm> terms) const {
  return spot_terms(std::move(log_probs), terms, tokenizer_, std::nullopt);
}

vorma::Result<SpotResult> BundleSpotter::spot_audio(std::span<const float> audio,
                                                    std::span<const VocabularyTerm> terms) const {
  return ctc_windowed_spot(audio, terms, tokenizer_, std::nullopt, log_probs_of_);
}

bool vocab_language_ok(const std::optional<std::string>& language) {
  if (!language) return true;
  const std::string& code = *language;
  // Must come before code[1] is read; "" and "e" end here.
  if (code.size() < 2) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return lower(code[0]) == 'e' && lower(code[1]) == 'n';
}

std::string format_scan_counters(const ScanCounters& c) {
  // The rejected figure is the itemised rejections plus the overflow count, so 16 listed and 1 not
  // itemised print as 17.
  return fmt::format("{} term(s) in pool: {} too short, {} no detection, {} untokenizable, {} "
                     "evaluated \u2192 {} replaced, {} rejected, {} superseded",
                     c.terms_in_pool, c.too_short, c.no_detection, c.untokenizable, c.evaluated,
                     c.replaced, c.rejections_not_itemised + c.rejections.size(), c.superseded);
}

std::vector<TimedPiece> timed_pieces(std::span<const std::uint32_t> token_ids,
                                     std::span<const std::size_t> token_frames,
                                     const TokenVocab& token_vocab) {
  std::vector<TimedPiece> pieces;
  if (token_ids.size() != token_frames.size()) return pieces;
  const auto texts = token_pieces(token_vocab, token_ids);
  for (std::size_t i = 0; i < token_ids.size() && i < texts.size(); ++i) {
    // A token without a piece is dropped, but its frame still ends the piece before it: frames 15,
    // 18, 21 with the middle token unknown give 1.2 to 1.44 s, then a piece from 1.68 s.
    if (!texts[i]) continue;
    const double start = static_cast<double>(token_frames[i]) * kTokenFrameSeconds;
    // A token lasts until the next one starts; the last has no successor and gets one frame.
    const double end = i + 1 < token_frames.size()
                           ? static_cast<double>(token_frames[i + 1]) * kTokenFrameSeconds
                           : static_cast<double>(token_frames[i] + 1) * kTokenFrameSeconds;
    pieces.push_back({std::string(*texts[i]), start, end, token_ids[i]});
  }
  return pieces;
}

void rescore_with_vocabulary(RescoreResult& result, const RescoreVocabulary& vocabulary,
                             RescoreInput input, std::string_view label,
                             const TermEvaluator& evaluate) {
  // Cleared up front so that a reused result does not keep an old duration when a gate returns
  // early.
  result.took = std::chrono::nanoseconds{0};
  if (!vocabulary.booster || input.token_ids.empty() || input.text.empty()) {
    result.text = std::move(input.text);
    return;
  }
  if (!vocab_language_ok(input.language)) {
    const std::size_t words = count_words(input.text);
    // The limit is inclusive: 7 words go on despite a foreign language, 8 are skipped. The
    // language can be dereferenced here, since a missing one passes the check above.
    if (words >= kLanguageGateMinWords) {
      log::debug(kVocabStateTarget, "{} vocab-rescore skipped: detected language {}", label,
                 *input.language);
      result.text = std::move(input.text);
      return;
    }
    log::debug(kVocabStateTarget,
               "{} vocab-rescore: ignoring language {} on short segment ({} word(s))", label,
               *input.language, words);
  }

  // Started after the gates and read before logging, so the time covers the pieces, the spotting
  // and the scan.
  const auto started = std::chrono::steady_clock::now();
  const RescoreBooster& booster = *vocabulary.booster;
  std::vector<TimedPiece> pieces;
  if (input.token_vocab)
    pieces = timed_pieces(input.token_ids, input.token_frames, *input.token_vocab);

  // Starts as an unchanged copy with zero counters, so a run without detections leaves by the same
  // path as a scan that replaced nothing.
  ScanOutcome outcome{input.text, {}, {}, false};
  std::optional<SpotResult> spotted;
  if (!booster.terms.empty() && booster.spotter) {
    // A matrix already at hand wins over the audio, and is moved out of the input.
    if (input.log_probs) {
      spotted = booster.spotter->spot_matrix(std::move(*input.log_probs), booster.terms);
    } else if (auto found = booster.spotter->spot_audio(input.audio, booster.terms); found) {
      spotted = std::move(*found);
    } else {
      log::warn(kRescorerTarget, "[vocab] spotter failed, leaving transcript unchanged: {}",
                found.error().message);
    }
  }
  if (spotted) {
    SpotView view{std::move(spotted->log_probs), std::move(spotted->detections),
                  std::max(spotted->seconds_per_frame, kMinSecondsPerFrame)};
    outcome = scan_terms(booster.terms, booster.tuning, input.text, pieces, view,
                         ScanConfig{0.5, 2.5f, 0.6f}, vocabulary.tokenizer, evaluate);
  }
  result.took = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::steady_clock::now() - started);

  log_counters(label, outcome.counters);
  // Until here input.text has only been read, so it can still be handed back by move.
  if (!outcome.changed) {
    result.text = std::move(input.text);
    return;
  }
  // Info carries counts and lengths in characters; the wording itself goes out at Trace below.
  log::info(kVocabStateTarget, "{} vocab-rescored: {} replacement(s) ({} -> {} chars)", label,
            outcome.replacements.size(), unicode::scalar_count(input.text),
            unicode::scalar_count(outcome.text));
  for (const auto& r : outcome.replacements) {
    log::trace(kVocabStateTarget, "{} vocab-rescored: '{}' -> '{}' ({})", label, r.original_phrase,
               r.replacement_text, r.verdict_message);
  }
  log::trace(kVocabStateTarget, "{} vocab-rescored: pre={} post={}", label, input.text,
             outcome.text);
  result.text = std::move(outcome.text);
}

} // namespace vorma::inference::vocab

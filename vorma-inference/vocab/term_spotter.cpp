/*
 * Finds vocabulary terms in a matrix of CTC log-probabilities by dynamic programming. The tables
 * for one token sequence are filled by dp_align, and their last column holds the answer: dp_score
 * reads it for one frame range, spot_terms for each term that passes its length and token checks.
 * Raw audio enters through ctc_windowed_spot, which gets the matrix from a callback and moves it
 * into spot_terms. Frames in the tables count from the first aligned frame, so a caller that
 * starts later must add its offset.
 */
#include "vorma-inference/vocab/term_spotter.h"

#include <algorithm>
#include <cmath>

#include "vorma-core/log.h"
#include "vorma-inference/vocab/unicode_text.h"

namespace vorma::inference::vocab {
namespace {

constexpr std::string_view kTarget = "vorma_inference::vocab::spotter";
// The wildcard id also lies above this bound, so dp_align has to test for the wildcard before it
// rejects ids.
constexpr std::uint32_t kFirstInvalidId = 0x80000000u;

// The larger of two scores, a NaN on either side ignored.
float max_ignoring_nan(float a, float b) {
  // With NaN on both sides the result is NaN; the strict comparison in dp_align is then false and
  // the cell keeps its earlier placement.
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::max(a, b);
}

// Frames whose rows the matrix really holds.
std::size_t usable_frames(const CtcLogProbs& m) {
  if (m.vocab_size == 0) return m.frames;
  // The division drops a partly filled last row, so row_of is not asked for values past the end.
  return std::min(m.frames, m.values.size() / m.vocab_size);
}

std::span<const float> row_of(const CtcLogProbs& m, std::size_t frame) {
  if (m.vocab_size == 0) return {};
  return m.row(frame);
}

// Wildcards add nothing to a score, so counting them would pull the mean towards zero: -3 over {1,
// wildcard, 2} is -1.5 per real token, not -1.
std::size_t real_token_count(std::span<const std::uint32_t> tokens) {
  return static_cast<std::size_t>(std::count_if(
      tokens.begin(), tokens.end(), [](std::uint32_t t) { return t != kWildcardToken; }));
}

std::vector<std::uint32_t> term_tokens(const VocabularyTerm& term, const BpeTokenizer& tokenizer) {
  // A stored list wins even when it is empty; spot_terms then skips the term instead of trying the
  // next source.
  if (term.ctc_token_ids) return *term.ctc_token_ids;
  if (term.token_ids) return *term.token_ids;
  std::vector<std::uint32_t> tokens;
  for (std::int32_t id : bpe_encode(tokenizer, term.text))
    tokens.push_back(static_cast<std::uint32_t>(id));
  return tokens;
}

// A placement found by spot_terms: start is the frame of the term's last token, not its first, and
// end is the frame after it.
struct Record {
  std::size_t start;
  std::size_t end;
  float score;
};

} // namespace

DpMatrices dp_align(const CtcLogProbs& log_probs, std::size_t first_frame, std::size_t frame_count,
                    std::span<const std::uint32_t> tokens) {
  const std::size_t available = usable_frames(log_probs);
  // Comparing first keeps the unsigned subtraction from wrapping when the start lies past the
  // matrix; the tables then have row 0 only.
  const std::size_t t_count =
      first_frame >= available ? 0 : std::min(frame_count, available - first_frame);
  const std::size_t k = tokens.size();
  DpMatrices d;
  d.rows = t_count + 1;
  d.cols = k + 1;
  d.score.assign(d.rows * d.cols, kUnreachableScore);
  d.placed.assign(d.rows * d.cols, 0);
  d.after.assign(d.rows * d.cols, 0);
  const auto at = [&](std::size_t g, std::size_t i) { return g * d.cols + i; };
  for (std::size_t g = 0; g < d.rows; ++g)
    d.score[at(g, 0)] = 0.0f; // a term may start anywhere

  const std::size_t vocab = log_probs.vocab_size;
  for (std::size_t g = 1; g <= t_count; ++g) {
    const auto row = row_of(log_probs, first_frame + g - 1);
    for (std::size_t i = 1; i <= k; ++i) {
      const std::uint32_t tok = tokens[i - 1];
      // Both sources come from the row before, so one frame can take at most one token, a wildcard
      // included.
      const float stay = d.score[at(g - 1, i)];
      const float advance = d.score[at(g - 1, i - 1)];
      const auto place_here = [&](float value) {
        d.score[at(g, i)] = value;
        d.placed[at(g, i)] = g - 1;
        d.after[at(g, i)] = g;
      };
      const auto keep_previous = [&] {
        d.score[at(g, i)] = stay;
        d.placed[at(g, i)] = d.placed[at(g - 1, i)];
        d.after[at(g, i)] = d.after[at(g - 1, i)];
      };
      if (tok == kWildcardToken) {
        const float best = max_ignoring_nan(stay, advance);
        // On a tie the wildcard moves to the newer frame, which costs nothing, while real tokens
        // below stay at the earlier one.
        if (best == advance) {
          place_here(best);
        } else {
          keep_previous();
          d.score[at(g, i)] = best;
        }
      } else if (tok >= vocab || tok >= kFirstInvalidId) {
        // Unreachable: the cell keeps its initial value.
      } else {
        const float lp = row[tok];
        const float candidate = max_ignoring_nan(stay + lp, advance + lp);
        // Strictly greater, so among equal totals the earliest frame stays. It also keeps
        // unreachable cells unreachable: the marker plus an ordinary negative log-probability
        // rounds back to the marker, which does not exceed itself.
        if (candidate > stay) {
          place_here(candidate);
        } else {
          keep_previous();
        }
      }
    }
  }
  return d;
}

DpSpan dp_score(const CtcLogProbs& log_probs, std::span<const std::uint32_t> tokens,
                std::uint32_t start_frame, std::int32_t end_frame) {
  const std::size_t s = start_frame;
  const std::size_t n = usable_frames(log_probs);
  // The negative end is raised to 0 before the cast; cast as it is, -3 would become a huge number
  // and select the whole matrix.
  const std::size_t e = std::min(n, static_cast<std::size_t>(std::max<std::int32_t>(end_frame, 0)));
  const DpSpan nothing{s, s, -std::numeric_limits<float>::infinity()};
  if (tokens.empty() || s >= e) return nothing;
  const std::size_t length = e - s;
  const std::size_t k = tokens.size();
  if (length < k) return nothing;

  const DpMatrices d = dp_align(log_probs, s, length, tokens);
  // Row 0 holds placement 0, so if no row beats the marker the span is {s, s} with the marker,
  // divided as usual, for a score.
  std::size_t best_row = 0;
  float best = kUnreachableScore;
  // Fewer than k rows cannot hold k tokens. The strict comparison picks the first row that reaches
  // the best total.
  for (std::size_t r = k; r <= length; ++r) {
    if (d.s(r, k) > best) {
      best = d.s(r, k);
      best_row = r;
    }
  }
  const std::size_t real = real_token_count(tokens);
  const float raw = d.s(best_row, k);
  const float score = real == 0 ? raw : raw / static_cast<float>(real);
  return DpSpan{s + d.p(best_row, k), s + d.q(best_row, k), score};
}

SpotResult spot_terms(CtcLogProbs log_probs, std::span<const VocabularyTerm> terms,
                      const BpeTokenizer& tokenizer, std::optional<float> threshold) {
  const std::size_t t_count = usable_frames(log_probs);
  std::vector<Detection> detections;
  for (const VocabularyTerm& term : terms) {
    if (unicode::scalar_count(term.text) < kMinTermChars) continue;
    const std::vector<std::uint32_t> tokens = term_tokens(term, tokenizer);
    if (tokens.empty()) continue;
    const std::size_t k = tokens.size();
    if (t_count == 0 || t_count < k) continue;

    const DpMatrices d = dp_align(log_probs, 0, t_count, tokens);
    const std::size_t real = real_token_count(tokens);
    const float u = static_cast<float>(real == 0 ? 1 : real);
    // The relief counts wildcards too, unlike the mean. Five tokens give 2, so the default cutoff
    // of -15 becomes -17; the test on k prevents unsigned wrap for short terms.
    const float relief = kThresholdReliefPerToken * static_cast<float>(k > 3 ? k - 3 : 0);
    const float cutoff = threshold.value_or(kDefaultSpotThreshold) - relief;
    const auto mean_at = [&](std::size_t row) { return d.s(row, k) / u; };

    std::vector<Record> records;
    for (std::size_t e = k; e <= t_count; ++e) {
      const float here = mean_at(e);
      const float previous = e > k ? mean_at(e - 1) : kUnreachableScore;
      const float next = e < t_count ? mean_at(e + 1) : kUnreachableScore;
      // A run of equal means counts at its last row. The column never falls from row to row, so
      // the strict test against next is met at the final row, where next is the marker; the
      // placement stored there may be much earlier.
      if (here >= previous && here >= cutoff && here > next)
        records.push_back({d.p(e, k), d.q(e, k), here});
    }
    if (records.empty()) {
      std::size_t best_row = k;
      float best = kUnreachableScore;
      for (std::size_t r = k; r <= t_count; ++r) {
        if (mean_at(r) > best) {
          best = mean_at(r);
          best_row = r;
        }
      }
      if (best >= cutoff) records.push_back({d.p(best_row, k), d.q(best_row, k), best});
    }

    std::stable_sort(records.begin(), records.end(),
                     [](const Record& a, const Record& b) { return a.start < b.start; });
    std::vector<Record> kept;
    for (const Record& record : records) {
      if (!kept.empty() && kept.back().end >= record.start) {
        Record& last = kept.back();
        last.end = std::max(last.end, record.end);
        if (record.score > last.score) {
          last.start = record.start;
          last.score = record.score;
        }
      } else {
        kept.push_back(record);
      }
    }
    for (const Record& record : kept) {
      detections.push_back(Detection{term, t_count, record.start, record.end,
                                     static_cast<double>(record.start) * kSecondsPerFrame,
                                     static_cast<double>(record.end) * kSecondsPerFrame,
                                     record.score});
    }
  }
  // Logged before the return below moves the detections out, since their count is read here.
  log::debug(kTarget, "[vocab] spotter: {} term(s) \u2192 {} detection(s) over {} frame(s)",
             terms.size(), detections.size(), t_count);
  return SpotResult{std::move(detections), std::move(log_probs), kSecondsPerFrame, t_count};
}

vorma::Result<SpotResult> ctc_windowed_spot(std::span<const float> audio,
                                            std::span<const VocabularyTerm> terms,
                                            const BpeTokenizer& tokenizer,
                                            std::optional<float> threshold,
                                            const CtcLogProbsSource& log_probs_of) {
  // This path skips spot_terms, so seconds_per_frame stays 0 and no log line is written.
  if (audio.empty() || terms.empty()) return SpotResult{};
  VORMA_ASSIGN_OR_RETURN(auto log_probs, log_probs_of(audio));
  return spot_terms(std::move(log_probs), terms, tokenizer, threshold);
}

} // namespace vorma::inference::vocab

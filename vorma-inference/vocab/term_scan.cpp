/*
 * Turns recognised pieces into timed words, looks in them for stretches that resemble a detected
 * vocabulary term, and rewrites those the evaluator accepts. scan_terms first collects the normal
 * forms of the whole vocabulary, then searches term by term, once for forms of several words and
 * once for single-word forms. Both searches filter by similarity and by closeness to a detection
 * before they call the evaluator, which adds to the accepted list and counters held in Scan.
 * Replacements are applied only after all terms are searched, so terms compete for the same words
 * on length and similarity, not on their place in the vocabulary.
 */
#include "vorma-inference/vocab/term_scan.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_set>

#include "vorma-inference/vocab/unicode_text.h"
#include "vorma-inference/vocab/vocab_text.h"
#include "vorma-inference/word_timings.h"

namespace vorma::inference::vocab {

namespace {

// Single-word matches at least this similar keep a following word out of a join.
constexpr float kStandaloneSimilarity = 0.9f;
// Least similarity for a stretch of several words. It is combined with the configured floor by
// max, so at the default of 0.6 the configured value stands.
constexpr float kJoinFloor = 0.55f;
// Stricter floor for a lone word of at most four characters that is also much shorter than the
// term, where a few shared letters already look similar.
constexpr float kShortWordFloor = 0.8f;
// Floor for a join that contains a stop word, since common words would otherwise be swallowed
// easily.
constexpr float kStopWordJoinFloor = 0.85f;
// Upper limit on the width of stretches compared with multi-word forms.
constexpr std::size_t kLongestMultiWordSpan = 4;

// Counts spaces plus one, so an empty string would count as one word; callers must rule that out
// first.
std::size_t word_count_of(std::string_view normal_form) {
  return static_cast<std::size_t>(std::count(normal_form.begin(), normal_form.end(), ' ')) + 1;
}

// The greatest similarity of `text` against `forms`, NaN results ignored.
float best_similarity(std::string_view text, const std::vector<std::string>& forms) {
  float best = 0.0f;
  for (const auto& form : forms) {
    const float s = text_similarity(text, form);
    if (!std::isnan(s) && s > best) best = s;
  }
  return best;
}

// An absent word counts as not standing alone, so it never blocks a join by itself.
bool any_standalone(const std::optional<std::string>& word, const std::vector<std::string>& forms) {
  return word && best_similarity(*word, forms) >= kStandaloneSimilarity;
}

// Keeps the words' original spelling. The caller must ensure that first + count does not pass the
// end of words.
std::string join_words(std::span<const VocabWord> words, std::size_t first, std::size_t count) {
  std::string out;
  for (std::size_t i = first; i < first + count; ++i) {
    if (i > first) out += ' ';
    out += words[i].text;
  }
  return out;
}

// The term's own searchable forms, split by word count.
struct OwnForms {
  std::unordered_set<std::string> all;
  std::vector<std::string> multi;
  std::vector<std::size_t> multi_counts;
  std::vector<std::string> single;
};

// Pools the term's text with the aliases of every entry whose text is the same apart from case,
// the term itself included. Entries "Kubectl" without aliases and "kubectl" with the alias "cube
// ctl" therefore both search for "kubectl" and "cube ctl".
OwnForms own_forms_of(const VocabularyTerm& term, std::span<const VocabularyTerm> terms) {
  std::vector<std::string> raw{term.text};
  const std::string lowered = unicode::to_lower_full(term.text);
  for (const auto& other : terms) {
    if (!other.aliases || unicode::to_lower_full(other.text) != lowered) continue;
    raw.insert(raw.end(), other.aliases->begin(), other.aliases->end());
  }
  OwnForms forms;
  for (const auto& text : raw) {
    std::string normal = normalize_vocab_text(text);
    if (normal.empty() || !forms.all.insert(normal).second) continue;
    // Counted before the string is moved into a list below, as its content can't be relied on
    // afterwards.
    const std::size_t count = word_count_of(normal);
    if (count >= 2) {
      forms.multi.push_back(std::move(normal));
      forms.multi_counts.push_back(count);
    } else {
      forms.single.push_back(std::move(normal));
    }
  }
  return forms;
}

// Ids stored with the term win over encoding, the CTC ids first. A stored but empty list is
// returned as it is, without falling back to the next source; scan_terms then counts the term as
// untokenizable.
std::optional<std::vector<std::uint32_t>> tokens_of(const VocabularyTerm& term,
                                                    const BpeTokenizer* tokenizer) {
  if (term.ctc_token_ids) return *term.ctc_token_ids;
  if (term.token_ids) return *term.token_ids;
  if (!tokenizer) return std::nullopt;
  std::vector<std::uint32_t> tokens;
  for (std::int32_t id : bpe_encode(*tokenizer, term.text)) {
    tokens.push_back(static_cast<std::uint32_t>(id));
  }
  return tokens;
}

// One scan's state shared by the per-term searches.
struct Scan {
  std::span<const VocabularyTerm> terms;
  const BoosterTuning& tuning;
  const ScanConfig& config;
  const EvaluationContext& context;
  const TermEvaluator& evaluate;
  std::span<const VocabWord> words;
  std::unordered_set<std::string> vocabulary_forms;
  std::vector<AcceptedCandidate> accepted;
  ScanCounters counters;

  // Already vocabulary of another term, or nothing to compare.
  bool skip_form(const std::string& normal, const std::string& term_normal,
                 const OwnForms& own) const {
    // A form that belongs to the term itself stays searchable even though it is in the vocabulary:
    // with "Sansibar" as an alias of "Zanzibar", the word is a candidate for Zanzibar but is
    // skipped for any unrelated term.
    return normal.empty() || normal == term_normal ||
           (vocabulary_forms.contains(normal) && !own.all.contains(normal));
  }

  // Overlap test with the stretch widened by the pad on both sides, bounds excluded. With a pad of
  // 0.5 s, a stretch ending at 3.5 s meets a detection starting at 3.9 s but not one starting at
  // 4.0 s.
  bool near_detection(std::span<const Detection> detections, double start, double end) const {
    const double pad = config.pad_seconds;
    return std::any_of(detections.begin(), detections.end(), [&](const Detection& d) {
      return d.start_seconds < end + pad && d.end_seconds > start - pad;
    });
  }

  // Packs a run of neighbouring words into a candidate and hands it to the evaluator, which itself
  // records the outcome in accepted or counters. The stored word indices are what the final pass
  // uses to apply the replacement and to find overlaps.
  void judge(const VocabularyTerm& term, const std::vector<std::uint32_t>& tokens,
             std::size_t first, std::size_t count, std::string phrase, float similarity) {
    VocabCandidate candidate{std::move(phrase),
                             term.text,
                             tokens,
                             {},
                             count,
                             words[first].start,
                             words[first + count - 1].end,
                             similarity};
    for (std::size_t i = first; i < first + count; ++i)
      candidate.word_indices.push_back(i);
    evaluate(tuning, context, candidate, similarity, accepted, counters);
  }

  // Slides windows of n words over the transcript, narrow ones first, and compares each with the
  // multi-word forms. The forms must not be empty, because the smallest and largest counts are
  // dereferenced unchecked; scan_terms tests this before calling.
  void multi_word_search(const VocabularyTerm& term, const std::vector<std::uint32_t>& tokens,
                         const std::string& term_normal, const OwnForms& own,
                         std::span<const Detection> detections) {
    const auto [min_it, max_it] =
        std::minmax_element(own.multi_counts.begin(), own.multi_counts.end());
    const std::size_t lo = std::max<std::size_t>(*min_it, 2);
    // One word more than the longest form is allowed, for terms the recogniser split further.
    // Two-word forms give widths 2 to 3. If all forms have five or more words, the lower limit
    // exceeds this one and nothing is searched.
    const std::size_t hi = std::min(*max_it + 1, kLongestMultiWordSpan);
    const float floor = std::max(config.similarity_floor, kJoinFloor);
    for (std::size_t n = lo; n <= hi && n <= words.size(); ++n) {
      for (std::size_t p = 0; p + n <= words.size(); ++p) {
        std::string phrase = join_words(words, p, n);
        const std::string normal = normalize_vocab_text(phrase);
        if (skip_form(normal, term_normal, own)) continue;
        const float similarity = best_similarity(normal, own.multi);
        if (similarity < floor) continue;
        if (!near_detection(detections, words[p].start, words[p + n - 1].end)) continue;
        judge(term, tokens, p, n, std::move(phrase), similarity);
      }
    }
  }

  // Compares each word, alone and glued to the next one or two without a space, with the
  // single-word forms. Only the best of the three widths goes on to the evaluator, so a starting
  // word yields at most one candidate here.
  void single_word_search(const VocabularyTerm& term, const std::vector<std::uint32_t>& tokens,
                          const std::string& term_normal, const OwnForms& own,
                          std::span<const Detection> detections) {
    const std::size_t term_chars = unicode::scalar_count(term.text);
    std::vector<std::string> normals;
    normals.reserve(words.size());
    for (const auto& word : words)
      normals.push_back(normalize_vocab_text(word.text));
    // A word whose normal form is empty counts as missing, so no join reaches across it.
    auto present = [&](std::size_t i) -> std::optional<std::string> {
      if (i >= words.size() || normals[i].empty()) return std::nullopt;
      return normals[i];
    };

    for (std::size_t i = 0; i < words.size(); ++i) {
      const std::string& w = normals[i];
      if (skip_form(w, term_normal, own)) continue;
      float best = best_similarity(w, own.single);
      std::size_t span = 1;
      const auto next1 = present(i + 1);
      const auto next2 = present(i + 2);

      // Joins need a term long enough to have been split: four characters for two words, eight for
      // three. A neighbour that already matches at 0.9 or more is left to be handled on its own.
      if (next1 && term_chars >= 4 && !any_standalone(next1, own.single)) {
        const float joined = best_similarity(w + *next1, own.single);
        // Strictly greater, so on a tie the narrower stretch is kept and no extra word is
        // consumed.
        if (joined > best) {
          span = 2;
          best = joined;
        }
      }
      // Tried whether or not the two-word join won. For "zan zi bar" the glued "zanzibar" matches
      // the term best, so the span becomes 3.
      if (next1 && next2 && term_chars >= 8 && !any_standalone(next1, own.single) &&
          !any_standalone(next2, own.single)) {
        const float joined = best_similarity(w + *next1 + *next2, own.single);
        if (joined > best) {
          span = 3;
          best = joined;
        }
      }

      float threshold = config.similarity_floor;
      if (span == 1) {
        const std::size_t word_chars = unicode::scalar_count(w);
        // Both conditions must hold. For a term of 10 characters the limit is 7.5: a word of 4
        // characters needs 0.8, while one of 5 keeps the configured floor. The length is that of
        // the term's text, even when an alias matched.
        if (term_chars > 0 &&
            static_cast<double>(word_chars) < 0.75 * static_cast<double>(term_chars) &&
            word_chars <= 4) {
          threshold = std::max(threshold, kShortWordFloor);
        }
        // A lone stop word is never replaced, however similar; in a join it only raises the
        // threshold.
        if (is_stop_word(w)) continue;
      } else {
        threshold = std::max(threshold, kJoinFloor);
        for (std::size_t k = i; k < i + span; ++k) {
          if (is_stop_word(normals[k])) threshold = std::max(threshold, kStopWordJoinFloor);
        }
      }
      if (best < threshold) continue;

      std::string phrase = span == 1 ? words[i].text : join_words(words, i, span);
      if (!near_detection(detections, words[i].start, words[i + span - 1].end)) continue;
      judge(term, tokens, i, span, std::move(phrase), best);
    }
  }
};

} // namespace

// Builds words from pieces in order. A word runs from the start of its first piece to the end of
// its last; skipped pieces neither break a word nor move its end.
std::vector<VocabWord> words_from_pieces(std::span<const TimedPiece> pieces) {
  std::vector<VocabWord> words;
  VocabWord current;
  auto close = [&] {
    current.text = unicode::trim_white_space(current.text);
    // Words that are blank after trimming are dropped. The reset below is needed because the move
    // leaves current with unspecified text.
    if (!current.text.empty()) words.push_back(std::move(current));
    current = VocabWord{};
  };
  for (const auto& piece : pieces) {
    if (piece.text.empty() || piece.text == "<pad>" || piece.text == "<blank>") continue;
    std::string_view text = piece.text;
    const bool opens = text.starts_with(kWordStart) || text.starts_with(' ');
    if (opens) {
      // An opening piece that held just the marker has no text yet, so it is overwritten here
      // rather than closed.
      if (!current.text.empty()) close();
      text.remove_prefix(text.starts_with(' ') ? 1 : kWordStart.size());
      current = {std::string(text), piece.start, piece.end};
    } else if (!current.text.empty()) {
      current.text += text;
      current.end = piece.end;
    } else {
      // No word is open, either at the very start or after a bare marker, so this piece begins one
      // with its own times.
      current = {std::string(text), piece.start, piece.end};
    }
  }
  // The last word has no opening piece after it and would be lost without this.
  close();
  return words;
}

ScanOutcome scan_terms(std::span<const VocabularyTerm> terms, const BoosterTuning& tuning,
                       std::string_view text, std::span<const TimedPiece> pieces,
                       const SpotView& view, const ScanConfig& config,
                       const BpeTokenizer* tokenizer, const TermEvaluator& evaluate) {
  const std::vector<VocabWord> words = words_from_pieces(pieces);
  if (words.empty() || view.log_probs.frames == 0) {
    return ScanOutcome{std::string(text), {}, {}, false};
  }

  // Borrows the local words and the caller's view. The lower bound on seconds_per_frame keeps a
  // zero or negative value out of the conversion to frames.
  const EvaluationContext context{
      words,           &view.log_probs, std::max(view.seconds_per_frame, 0.001),
      view.detections, config,          tokenizer};
  Scan scan{terms, tuning, config, context, evaluate, words, {}, {}, {}};
  scan.counters.terms_in_pool = terms.size();
  // All forms must be collected before the first search, since skip_form has to know the terms
  // that come later in the list as well.
  for (const auto& term : terms) {
    if (std::string normal = normalize_vocab_text(term.text); !normal.empty()) {
      scan.vocabulary_forms.insert(std::move(normal));
    }
    if (!term.aliases) continue;
    for (const auto& alias : *term.aliases) {
      if (std::string normal = normalize_vocab_text(alias); !normal.empty()) {
        scan.vocabulary_forms.insert(std::move(normal));
      }
    }
  }

  // The checks run in a fixed order and each ends the term's turn, so a term raises at most one of
  // the skip counters. One that is both too short and undetected counts as too short.
  for (const auto& term : terms) {
    if (unicode::scalar_count(term.text) < tuning.min_term_chars) {
      ++scan.counters.too_short;
      continue;
    }
    const std::string lowered = unicode::to_lower_full(term.text);
    std::vector<Detection> detections;
    for (const auto& d : view.detections) {
      // Matching by text without regard to case means that entries differing only in case share
      // their detections.
      if (unicode::to_lower_full(d.term.text) == lowered) detections.push_back(d);
    }
    if (detections.empty()) {
      ++scan.counters.no_detection;
      continue;
    }
    const auto tokens = tokens_of(term, tokenizer);
    if (!tokens || tokens->empty()) {
      ++scan.counters.untokenizable;
      continue;
    }
    const OwnForms own = own_forms_of(term, terms);
    if (own.all.empty()) {
      ++scan.counters.untokenizable;
      continue;
    }
    const std::string term_normal = normalize_vocab_text(term.text);
    // The two searches are independent, so a term with both kinds of form can have the same
    // stretch judged twice. The overlap check below lets only one of them through.
    if (!own.multi.empty()) scan.multi_word_search(term, *tokens, term_normal, own, detections);
    if (!own.single.empty()) scan.single_word_search(term, *tokens, term_normal, own, detections);
  }

  // Shorter stretches first, the more similar first among equals: a one-word fix
  // wins over a join that covers it.
  std::stable_sort(scan.accepted.begin(), scan.accepted.end(),
                   [](const AcceptedCandidate& a, const AcceptedCandidate& b) {
                     if (a.candidate.word_count != b.candidate.word_count) {
                       return a.candidate.word_count < b.candidate.word_count;
                     }
                     return a.similarity > b.similarity;
                   });
  std::vector<std::string> texts;
  texts.reserve(words.size());
  for (const auto& word : words)
    texts.push_back(word.text);
  // Marks words already claimed by a replacement. If "zibar" and "zan zibar" are both accepted,
  // the one-word stretch claims its word first and the wider one is passed over.
  std::vector<bool> used(words.size(), false);
  ScanOutcome outcome;
  for (const auto& accepted : scan.accepted) {
    const auto& indices = accepted.candidate.word_indices;
    if (indices.empty() ||
        std::any_of(indices.begin(), indices.end(), [&](std::size_t i) { return used[i]; })) {
      continue;
    }
    // The term takes the place of the first word and the others are blanked rather than erased, so
    // the indices of later candidates stay valid.
    texts[indices.front()] = accepted.candidate.term_text;
    for (std::size_t k = 1; k < indices.size(); ++k)
      texts[indices[k]].clear();
    for (std::size_t i : indices)
      used[i] = true;
    outcome.replacements.push_back({accepted.candidate.original_phrase, accepted.verdict.message,
                                    accepted.candidate.term_text, accepted.verdict.boosted_score,
                                    accepted.verdict.original_score});
  }
  scan.counters.replaced = outcome.replacements.size();
  // Accepted by the evaluator but not applied, because a word of the stretch was already taken.
  scan.counters.superseded = scan.accepted.size() - outcome.replacements.size();

  // The text is rebuilt from the words with single spaces, not edited in place, so the spacing of
  // the input text is not kept even when nothing was replaced.
  for (const auto& t : texts) {
    if (t.empty()) continue;
    if (!outcome.text.empty()) outcome.text += ' ';
    outcome.text += t;
  }
  outcome.changed = !outcome.replacements.empty();
  outcome.counters = std::move(scan.counters);
  return outcome;
}

} // namespace vorma::inference::vocab

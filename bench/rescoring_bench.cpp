// Vocabulary rescoring of a 30 s committed utterance against 200 terms: the
// bundle spotter's alignment of every term over the CTC matrix (375 frames of
// 80 ms) and the evaluation of each candidate, as a commit runs them.
//
// The tokenizer is a generated character BPE (letters, word starts, letter
// pairs: 730 pieces, blank last in the matrix). The utterance has 75 words;
// every eighth is a misheard term, whose stretch of the matrix spells the term
// for half of them and what was recognised for the others.
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "vorma-core/json.h"
#include "vorma-inference/vocab/rescoring.h"

namespace {

using namespace vorma::inference;
using namespace vorma::inference::vocab;

constexpr std::size_t kFrames = 375; // 30 s of 80 ms frames
constexpr std::size_t kWords = 75;
constexpr std::size_t kFramesPerWord = kFrames / kWords;
constexpr std::size_t kTerms = 200;
const std::string kWordStart = "\xE2\x96\x81"; // U+2581

BpeTokenizer make_tokenizer() {
  vorma::Json vocab = vorma::Json::object();
  vorma::Json merges = vorma::Json::array();
  std::int32_t next = 0;
  vocab["<unk>"] = next++;
  vocab[kWordStart] = next++;
  for (char c = 'a'; c <= 'z'; ++c)
    vocab[std::string(1, c)] = next++;
  for (char c = 'a'; c <= 'z'; ++c) {
    vocab[kWordStart + c] = next++;
    merges.push_back(kWordStart + " " + c);
  }
  for (char a = 'a'; a <= 'z'; ++a) {
    for (char b = 'a'; b <= 'z'; ++b) {
      vocab[std::string{a, b}] = next++;
      merges.push_back(std::string{a, ' ', b});
    }
  }
  vorma::Json json = {
      {"version", "1.0"},
      {"added_tokens", vorma::Json::array({{{"id", 0}, {"content", "<unk>"}, {"special", true}}})},
      {"normalizer",
       {{"type", "Sequence"},
        {"normalizers", vorma::Json::array({{{"type", "Lowercase"}}, {{"type", "NFKC"}}})}}},
      {"pre_tokenizer",
       {{"type", "Metaspace"}, {"replacement", kWordStart}, {"add_prefix_space", true}}},
      {"decoder", {{"type", "Metaspace"}, {"replacement", kWordStart}}},
      {"model", {{"type", "BPE"}, {"unk_token", "<unk>"}, {"vocab", vocab}, {"merges", merges}}},
  };
  auto parsed = parse_bpe_tokenizer(json.dump());
  return parsed ? std::move(*parsed) : BpeTokenizer{};
}

std::string capitalised(std::string word) {
  word[0] = static_cast<char>(word[0] - 'a' + 'A');
  return word;
}

// Three syllables each, all different: "kalovi", "kalodor", ...
std::vector<std::string> term_words() {
  static const char* syllables[] = {"ka",  "lo",  "vi",  "ren", "dor", "mi", "sa",  "tun",
                                    "bel", "qua", "zor", "fen", "ix",  "om", "pra", "gel"};
  std::vector<std::string> words;
  for (std::size_t i = 0; i < kTerms; ++i)
    words.push_back(std::string(syllables[i / 64 % 16]) + syllables[i / 8 % 8 + 8 * (i % 2)] +
                    syllables[i % 16]);
  return words;
}

// The way the recogniser mishears a term: its first letter swapped for a near one.
std::string misheard(std::string word) {
  word[0] = word[0] == 'k'   ? 'c'
            : word[0] == 'z' ? 's'
                             : static_cast<char>(word[0] == 'y' ? 'a' : word[0] + 1);
  return word;
}

struct Scenario {
  BpeTokenizer tokenizer;
  std::vector<VocabularyTerm> terms;
  TokenVocab recogniser_vocab;
  RescoreInput input;
  std::size_t vocab_size = 0;
};

const Scenario& scenario() {
  static const Scenario built = [] {
    Scenario s;
    s.tokenizer = make_tokenizer();
    s.vocab_size = s.tokenizer.vocab.size() + 1; // blank last
    const auto words = term_words();
    for (const auto& word : words) {
      VocabularyTerm term;
      term.text = capitalised(word);
      // The bundle seeds each term's CTC tokens once, not at every commit.
      std::vector<std::uint32_t> ids;
      for (std::int32_t id : bpe_encode(s.tokenizer, term.text))
        ids.push_back(static_cast<std::uint32_t>(id));
      term.ctc_token_ids = std::move(ids);
      s.terms.push_back(std::move(term));
    }

    static const char* common[] = {"we",     "talked", "about", "the",    "plan",  "for",  "next",
                                   "week",   "and",    "then",  "moved",  "on",    "to",   "budget",
                                   "review", "with",   "team",  "before", "lunch", "again"};
    const std::size_t blank = s.vocab_size - 1;
    std::mt19937 rng(11);
    std::normal_distribution<float> other(-9.0f, 1.0f);
    CtcLogProbs matrix{kFrames, s.vocab_size, std::vector<float>(kFrames * s.vocab_size)};
    for (std::size_t f = 0; f < kFrames; ++f) {
      for (std::size_t v = 0; v < s.vocab_size; ++v)
        matrix.values[f * s.vocab_size + v] = v == blank ? -0.05f : other(rng);
    }
    std::string text;
    for (std::size_t w = 0; w < kWords; ++w) {
      const bool is_term = w % 8 == 3;
      const std::string& term = words[(w * 37) % words.size()];
      const std::string word = is_term ? misheard(term) : common[(w * 7) % 20];
      text += (text.empty() ? "" : " ") + word;
      const auto id = static_cast<std::uint32_t>(1000 + s.recogniser_vocab.size());
      s.recogniser_vocab[static_cast<std::int32_t>(id)] = kWordStart + word;
      s.input.token_ids.push_back(id);
      s.input.token_frames.push_back(w * kFramesPerWord);
      // The acoustics spell the term for every other misheard word.
      const bool favour_term = is_term && w % 16 == 3;
      const auto spelled = bpe_encode(s.tokenizer, favour_term ? term : word);
      for (std::size_t i = 0; i < spelled.size() && i < kFramesPerWord; ++i) {
        const std::size_t row = (w * kFramesPerWord + i) * s.vocab_size;
        matrix.values[row + static_cast<std::size_t>(spelled[i])] = -0.1f;
        matrix.values[row + blank] = -4.0f;
      }
    }
    s.input.text = text;
    s.input.log_probs = std::move(matrix);
    s.input.language = "en";
    return s;
  }();
  return built;
}

void BM_RescoreUtterance(benchmark::State& state) {
  const Scenario& s = scenario();
  const BundleSpotter spotter(s.tokenizer,
                              [](std::span<const float>) -> vorma::Result<CtcLogProbs> {
                                return vorma::fail("no audio in this benchmark");
                              });
  const RescoreVocabulary vocabulary{RescoreBooster{s.terms, BoosterTuning{}, &spotter},
                                     &s.tokenizer};
  std::size_t changed_words = 0;
  for (auto _ : state) {
    state.PauseTiming();
    RescoreInput input = s.input;
    input.token_vocab = &s.recogniser_vocab;
    state.ResumeTiming();
    RescoreResult result;
    rescore_with_vocabulary(result, vocabulary, std::move(input), "commit Microphone");
    benchmark::DoNotOptimize(result.text.data());
    changed_words = result.text == s.input.text ? 0 : 1;
    if (changed_words) {
      // Count the words that differ (same word count: one term per word).
      changed_words = 0;
      std::size_t a = 0, b = 0;
      const std::string& before = s.input.text;
      const std::string& after = result.text;
      while (a < before.size() && b < after.size()) {
        const std::size_t ae = std::min(before.find(' ', a), before.size());
        const std::size_t be = std::min(after.find(' ', b), after.size());
        if (before.compare(a, ae - a, after, b, be - b) != 0) ++changed_words;
        a = ae + 1;
        b = be + 1;
      }
    }
  }
  state.counters["terms"] = static_cast<double>(s.terms.size());
  state.counters["frames"] = static_cast<double>(kFrames);
  state.counters["corrected_words"] = static_cast<double>(changed_words);
}
BENCHMARK(BM_RescoreUtterance)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

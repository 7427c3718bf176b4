// Words and their times from a recogniser's tokens: SentencePiece pieces
// joined into words ("▁" opens a word), each word timed from its first token
// to the start of the next word.
//
//   auto words = word_timings_from_tokens(ids, times_ms, end_ms, vocab);
//   // {"Hello,", 0, 480}, {"world.", 480, 1040}
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorma::inference {

// Token id -> piece, as read from a pack's "vocab.json".
using TokenVocab = std::map<std::int32_t, std::string>;

// A word with its times in milliseconds relative to the utterance start.
struct WordTiming {
  std::string word;
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;

  bool operator==(const WordTiming&) const = default;
};

// The SentencePiece word-start mark "▁" (U+2581).
inline constexpr std::string_view kWordStart = "\xE2\x96\x81";

// Whether a piece is left out of text and timings: control pieces such as
// "<unk>", "<pad>" or "<|en|>".
bool is_control_piece(std::string_view piece);

// Joins the pieces of `ids` into text: "▁" becomes a space between words,
// control pieces and ids missing from the vocabulary are skipped, and the
// text carries no leading or trailing space.
std::string detokenize(std::span<const std::uint32_t> ids, const TokenVocab& vocab);

// Groups tokens into words. A piece starting with "▁" (or the first piece)
// opens a word at its token's time; other pieces, and pieces made only of
// punctuation even with a "▁", extend the word before them. A word ends where
// the next word starts; the last word ends at `last_token_end_ms`. Ends are
// never before starts. `token_times_ms` has one time per id (extra ids without a
// time are ignored); control pieces and unknown ids take no part.
std::vector<WordTiming> word_timings_from_tokens(std::span<const std::uint32_t> ids,
                                                 std::span<const std::uint64_t> token_times_ms,
                                                 std::uint64_t last_token_end_ms,
                                                 const TokenVocab& vocab);

} // namespace vorma::inference

// The vocabulary bundle's sub-word tokenizer, read from its "tokenizer.json":
// lower-casing, NFKC, "▁" word-boundary markers and byte-pair merges ranked by
// their order in the file; and `token_pieces`, the way back from recognised ids
// to piece texts. A loaded tokenizer never changes, so threads share it freely.
//
//   auto tokenizer = load_bpe_tokenizer(bundle_dir);
//   if (!tokenizer) log::warn(target, "{}", tokenizer.error().display());
//   std::vector<std::int32_t> ids = bpe_encode(*tokenizer, "Zanzibar");
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vorma-inference/word_timings.h"

namespace vorma::inference::vocab {

struct MergePairHash {
  std::size_t operator()(const std::pair<std::string, std::string>& pair) const {
    const std::size_t h = std::hash<std::string>{}(pair.first);
    return h ^
           (std::hash<std::string>{}(pair.second) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  }
};

struct BpeTokenizer {
  // Token text to id; a key repeated in the file keeps its last id.
  std::unordered_map<std::string, std::int32_t> vocab;
  // (left, right) to rank: the 0-based position in the file's merge list, skipped
  // entries included; a repeated pair keeps the later position.
  std::unordered_map<std::pair<std::string, std::string>, std::uint32_t, MergePairHash> merges;
  // Added-token content to id; a repeated content keeps the later id.
  std::unordered_map<std::string, std::int32_t> added;
};

// Shared read-only by every user of one bundle.
using BpeTokenizerHandle = std::shared_ptr<const BpeTokenizer>;

struct TokenizerError {
  enum class Kind { NotFound, ReadFailure, InvalidJson, UnsupportedType };
  Kind kind;
  std::string text; // the display text

  const std::string& display() const { return text; }
};

// Reads "tokenizer.json" in `directory`.
std::expected<BpeTokenizer, TokenizerError>
load_bpe_tokenizer(const std::filesystem::path& directory);

// Parses the content of a tokenizer file (the JSON step of loading and the type check).
std::expected<BpeTokenizer, TokenizerError> parse_bpe_tokenizer(std::string_view json_text);

// One id per final symbol; never fails (unknown symbols take the id of "<unk>", else 0).
std::vector<std::int32_t> bpe_encode(const BpeTokenizer& tokenizer, std::string_view text);

// The text the merges run over: lower-cased, NFKC, spaces as "▁" and one "▁" in front.
std::string bpe_prepare_text(std::string_view text);

// The final symbols of `text` before they are mapped to ids.
std::vector<std::string> bpe_symbols(const BpeTokenizer& tokenizer, std::string_view text);

// One entry per id, in order: the piece text to emit, or std::nullopt when nothing is
// emitted (an id outside the table, a special token "<...>"). An "<unk>" that ends a
// Greek word after a vowel becomes "ς". `table` is any id-to-piece table (the
// recogniser's vocabulary); the pieces borrow from it.
std::vector<std::optional<std::string_view>> token_pieces(const TokenVocab& table,
                                                          std::span<const std::uint32_t> ids);

} // namespace vorma::inference::vocab

// The user's global vocabulary: up to 200 terms the recognisers should favour,
// each with up to 8 aliases (other spellings of the same term), stored in
// `vocabulary_term` and `vocabulary_term_alias`. The settings editor reads the
// whole list and saves it as a whole; the limits here are shared with the
// vocabulary learned from transcript corrections.
//
//   auto stored = set_global_vocabulary(pool, {{.text = " Kubernetes "}});  // "Kubernetes"
//   auto terms = list_global_vocabulary(pool);   // storage order, aliases in id order
//
// Both calls hold the writer for their whole length and block: run them on the
// blocking pool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-core/error.h"
#include "vorma-inference/vocab/vocabulary_term.h"

namespace vorma::app::database {
class Connection;
class DbPool;
} // namespace vorma::app::database

namespace vorma::app::transcript {

using inference::vocab::VocabularyTerm;

inline constexpr std::size_t kMaxGlobalTerms = 200;
inline constexpr std::size_t kMaxTermAliases = 8;
// Fewest characters (Unicode scalar values, after cleaning) of a term or an alias.
inline constexpr std::size_t kMinTermChars = 3;
inline constexpr std::size_t kMaxTermChars = 200;

// Trimmed of Unicode white space and cut to its first 200 characters; none when
// nothing is left. A long text is cut, not refused.
std::optional<std::string> clean_term_text(std::string_view text);

// The form in which two vocabulary spellings are the same: Unicode full lower case.
std::string vocabulary_key(std::string_view text);

// Whether a cleaned text is long enough to be a term or an alias.
bool long_enough_for_vocabulary(std::string_view cleaned);

// Every term ordered by creation time then id, each with its aliases in id order;
// a term without aliases has none (not an empty list). No weight, no token ids.
// Errors: "Failed to prepare list_global_vocabulary: {}", "Failed to query global
// vocabulary: {}", "Failed to read global vocabulary rows: {}" and those of
// `read_vocabulary_aliases`.
Result<std::vector<VocabularyTerm>> list_global_vocabulary(database::DbPool& pool);

// The request as it would be stored: terms and aliases cleaned, those shorter
// than 3 characters dropped, every text unique (ignoring case) across terms and
// aliases, the first 200 terms and the first 8 aliases of each kept. Only text
// and aliases survive. Pure.
std::vector<VocabularyTerm> normalize_global_vocabulary(const std::vector<VocabularyTerm>& request);

// Makes the stored list equal to the normalised request in one transaction and
// answers the list read afterwards. A term that matches a stored one ignoring
// case keeps its row (and place); its aliases are rewritten only when they
// changed. On any error nothing changes. Errors: "Failed to begin vocab txn: {}",
// "Failed to prepare current-rows query: {}", "Failed to query current global
// vocabulary: {}", "Failed to collect current global vocabulary: {}", "Failed to
// update vocab term: {}", "Failed to insert vocab term: {}", "Failed to delete
// vocab term: {}", "Failed to commit vocab txn: {}", and those of the alias helpers.
Result<std::vector<VocabularyTerm>>
set_global_vocabulary(database::DbPool& pool, const std::vector<VocabularyTerm>& request);

// Replaces every alias of `term_id` by `aliases`, in order, inside the caller's
// transaction. Errors: "Failed to clear vocab aliases: {}", "Failed to insert
// vocab alias: {}".
Status rewrite_term_aliases(database::Connection& conn, std::int64_t term_id,
                            const std::vector<std::string>& aliases, double created_at);

// Term id to its alias texts in id order. Errors: "Failed to prepare alias query:
// {}", "Failed to query vocabulary aliases: {}", "Failed to read alias row: {}".
Result<std::map<std::int64_t, std::vector<std::string>>>
read_vocabulary_aliases(database::Connection& conn);

} // namespace vorma::app::transcript

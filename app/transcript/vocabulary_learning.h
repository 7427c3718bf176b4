// What the global vocabulary learns from a transcript correction: the spelling
// written into the transcript becomes a term when it is not one yet, and the
// misheard spelling it replaced becomes an alias of that term, within the
// vocabulary's limits. Runs inside the correction's transaction, so it commits
// or rolls back with the corrected text.
//
//   auto found = find_term_by_text(conn, "kubectl");           // case-insensitive
//   auto learned = learn_correction_term(conn, "Kubectl", "cube cuddle", found_id);
//   if (learned && learned->status == CorrectionLearningStatus::Learned) ...
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vorma-core/error.h"

namespace vorma::app::database {
class Connection;
}

namespace vorma::app::transcript {

enum class CorrectionLearningStatus {
  Learned,        // a new alias was stored
  AlreadyLearned, // the misheard spelling already leads to this term
  TooShort,       // a spelling is shorter than 3 characters
  VocabularyFull, // a new term was needed but 200 terms are stored
  AliasLimit,     // the term already has 8 aliases
  Conflict,       // the misheard spelling belongs to another term (text or alias)
};

// "learned", "alreadyLearned", "tooShort", "vocabularyFull", "aliasLimit", "conflict".
std::string_view learning_status_name(CorrectionLearningStatus status);

struct StoredVocabularyTerm {
  std::int64_t id = 0;
  std::string text;
  bool operator==(const StoredVocabularyTerm&) const = default;
};

struct LearningOutcome {
  bool term_created = false;
  CorrectionLearningStatus status = CorrectionLearningStatus::Learned;
  bool operator==(const LearningOutcome&) const = default;
};

// The first term whose text equals `text` in Unicode lower case; none when none
// does. Errors: "Failed to prepare term scan: {}", "Failed to scan vocab terms:
// {}", "Failed to read vocab term: {}".
Result<std::optional<StoredVocabularyTerm>> find_term_by_text(database::Connection& conn,
                                                              std::string_view text);

// Learns `misheard` as an alias of `term_text`, the term `existing_term_id`
// (none: it is created first, taking over any alias of another term that spells
// the same, when the vocabulary has room and the text is 3 characters or more).
// The verdicts are ordinary outcomes; only database failures are errors.
// Texts are stored as given.
Result<LearningOutcome> learn_correction_term(database::Connection& conn,
                                              std::string_view term_text, std::string_view misheard,
                                              std::optional<std::int64_t> existing_term_id);

} // namespace vorma::app::transcript

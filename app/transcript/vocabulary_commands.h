// The settings view's global vocabulary commands: list the stored terms, and save
// the whole list, after which the live engine at once gets the vocabulary that
// now applies (also when nothing is being recorded).
//
//   {"db_list_global_vocabulary", 12, Async, &db_list_global_vocabulary_command},
//   {"db_set_global_vocabulary", 12, Async, &db_set_global_vocabulary_command},
#pragma once

#include <vector>

#include "app/commands/command_result.h"
#include "vorma-core/error.h"
#include "vorma-core/json.h"
#include "vorma-inference/vocab/vocabulary_term.h"

namespace vorma::app {
class CommandContext;
}

namespace vorma::app::transcript {

using inference::vocab::VocabularyTerm;

// A `terms` argument: an array of terms, each an object ("text" required;
// "weight", "aliases", "tokenIds", "ctcTokenIds" optional or null; other keys
// ignored) or an array of those five values in that order. Token ids must be
// signed 32-bit integers; they are checked and then dropped, as the store keeps
// only the text and the aliases.
Result<std::vector<VocabularyTerm>> vocabulary_terms_from_json(const Json& value);

// No arguments: answers the stored terms.
CommandResult db_list_global_vocabulary_command(CommandContext& call);

// `terms`: answers the terms as stored afterwards (normalised, storage order).
CommandResult db_set_global_vocabulary_command(CommandContext& call);

} // namespace vorma::app::transcript

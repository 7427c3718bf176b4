/*
 * Reads the `terms` argument into vocabulary terms and runs the commands that list and save them.
 * A save goes in a fixed order: the moment is taken from the state, the whole argument is read,
 * one blocking job stores the list and works out the effective vocabulary, and only then is the
 * engine given the result. An error at one step returns before the next, so the engine never hears
 * of a list that failed to read or to store. The caller is answered with the stored terms, not
 * with the effective ones.
 */
#include "app/transcript/vocabulary_commands.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/commands/command_context.h"
#include "app/frame/app_handle.h"
#include "app/frame/blocking.h"
#include "app/frame/state.h"
#include "app/transcript/correction_commands.h"
#include "app/transcript/global_vocabulary.h"
#include "app/transcript/live_vocabulary.h"

namespace vorma::app::transcript {

namespace {

// The position is the meaning: `term_from_values` reads by these indexes and the array form of a
// term follows them, so a reordering changes both.
constexpr std::array<const char*, 5> kTermKeys = {"text", "weight", "aliases", "tokenIds",
                                                  "ctcTokenIds"};

Status check_token_ids(const Json& value, const char* key) {
  if (value.is_null()) return {};
  if (!value.is_array()) return fail("`{}` must be an array of integers", key);
  for (const auto& id : value) {
    const bool whole = id.is_number_integer() || id.is_number_unsigned();
    if (!whole) return fail("`{}` holds {}, not an integer", key, id.type_name());
    // Unsigned values are compared as 64-bit unsigned, so a huge one cannot wrap to a negative
    // number and pass. 2147483647 is accepted, 2147483648 is not.
    if (id.is_number_unsigned() ? !std::in_range<std::int32_t>(id.get<std::uint64_t>())
                                : !std::in_range<std::int32_t>(id.get<std::int64_t>())) {
      return fail("`{}` holds a value out of range", key);
    }
  }
  return {};
}

// The five values of one term in the order of `kTermKeys`; absent ones null.
Result<VocabularyTerm> term_from_values(const std::array<const Json*, 5>& v) {
  // Static because `at` returns a reference to it for values that are absent.
  static const Json kNull;
  auto at = [&](std::size_t i) -> const Json& { return v[i] ? *v[i] : kNull; };
  // An explicit null counts as present and is reported as a wrong type; only a null pointer gives
  // the missing field message.
  if (!at(0).is_string()) {
    return v[0] ? fail("`text` must be a string, got {}", at(0).type_name())
                : fail("missing field `text`");
  }
  VocabularyTerm term{.text = at(0).get<std::string>()};
  if (!at(1).is_null()) {
    if (!at(1).is_number()) return fail("`weight` must be a number, got {}", at(1).type_name());
    term.weight = at(1).get<float>();
  }
  if (!at(2).is_null()) {
    if (!at(2).is_array()) return fail("`aliases` must be an array of strings");
    std::vector<std::string> aliases;
    for (const auto& alias : at(2)) {
      if (!alias.is_string()) return fail("`aliases` holds {}, not a string", alias.type_name());
      aliases.push_back(alias.get<std::string>());
    }
    term.aliases = std::move(aliases);
  }
  // Indexes 3 and 4 are the two token id lists. They can refuse the term but are not copied into
  // it.
  for (std::size_t i = 3; i < 5; ++i) {
    VORMA_TRY(check_token_ids(at(i), kTermKeys[i]));
  }
  return term;
}

Result<VocabularyTerm> term_from_json(const Json& value) {
  // Starts as null pointers, so a key that is not found stays marked as absent. The pointers refer
  // into `value` and are used only during this call.
  std::array<const Json*, 5> values{};
  if (value.is_array()) {
    // The array form has no optional tail: `["a",1.5]` is refused, and an unused position must be
    // written as null.
    if (value.size() != values.size())
      return fail("a term array holds {} values, not 5", value.size());
    for (std::size_t i = 0; i < values.size(); ++i)
      values[i] = &value[i];
  } else if (value.is_object()) {
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (auto found = value.find(kTermKeys[i]); found != value.end()) values[i] = &*found;
    }
  } else {
    return fail("expected a vocabulary term, got {}", value.type_name());
  }
  return term_from_values(values);
}

OrderedJson terms_json(const std::vector<VocabularyTerm>& terms) {
  OrderedJson out = OrderedJson::array();
  for (const auto& term : terms)
    out.push_back(vocabulary_term_json(term));
  return out;
}

// Carries both results out of the one blocking job: `stored` becomes the answer, `effective` goes
// to the engine.
struct SavedVocabulary {
  std::vector<VocabularyTerm> stored;
  std::vector<VocabularyTerm> effective;
};

} // namespace

Result<std::vector<VocabularyTerm>> vocabulary_terms_from_json(const Json& value) {
  if (!value.is_array()) return fail("expected a sequence of terms, got {}", value.type_name());
  std::vector<VocabularyTerm> terms;
  terms.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto term = term_from_json(value[i]);
    // The first bad term refuses the whole list, and its index counts from 0: a second term
    // without text gives "term 1: missing field `text`".
    if (!term) return fail("term {}: {}", i, term.error().message);
    terms.push_back(std::move(*term));
  }
  return terms;
}

CommandResult db_list_global_vocabulary_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto pool, call.library());
  VORMA_ASSIGN_OR_RETURN(auto terms, run_blocking<std::vector<VocabularyTerm>>(call.app(), [pool] {
                           return list_global_vocabulary(*pool);
                         }));
  return terms_json(terms);
}

CommandResult db_set_global_vocabulary_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto state, call.state());
  // Taken on the calling side and copied into the job, which therefore does not read the state
  // itself.
  const VocabularyMoment moment = vocabulary_moment(*state);

  VORMA_ASSIGN_OR_RETURN(auto value, call.arg<Json>("terms"));
  auto terms = vocabulary_terms_from_json(value);
  if (!terms) {
    return fail("invalid args `terms` for command `{}`: {}", call.command(), terms.error().message);
  }
  VORMA_ASSIGN_OR_RETURN(auto pool, call.library());

  const LiveVocabulary live = live_vocabulary_of(call.app());
  VORMA_ASSIGN_OR_RETURN(
      auto saved, run_blocking<SavedVocabulary>(
                      call.app(),
                      [pool, terms = std::move(*terms), moment,
                       source = live.source]() -> Result<SavedVocabulary> {
                        VORMA_ASSIGN_OR_RETURN(auto stored, set_global_vocabulary(*pool, terms));
                        // Asked for after the store has succeeded and on the same pool, so the
                        // source can take the new list into account.
                        auto effective = source->effective_vocabulary(*pool, moment.meeting_id,
                                                                      moment.include_speaker_names);
                        return SavedVocabulary{std::move(stored), std::move(effective)};
                      }));
  // Reached on every successful save, also one that stored an empty list.
  live.engine->set_session_vocabulary(std::move(saved.effective));
  return terms_json(saved.stored);
}

} // namespace vorma::app::transcript

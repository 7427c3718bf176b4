/*
 * Converts a term to and from JSON, with one helper for writing optional fields and one for
 * reading them. An optional that holds an empty list is still written, as [], so it stays distinct
 * from an absent one.
 */
#include "vorma-inference/vocab/vocabulary_term.h"

namespace vorma::inference::vocab {
namespace {

template <class T> void put_optional(Json& j, const char* key, const std::optional<T>& value) {
  if (value) j[key] = *value;
}

template <class T> void get_optional(const Json& j, const char* key, std::optional<T>& out) {
  const auto it = j.find(key);
  // Null counts as absent, and resetting clears any value left in a reused term.
  if (it == j.end() || it->is_null()) {
    out.reset();
  } else {
    out = it->template get<T>();
  }
}

} // namespace

void to_json(Json& j, const VocabularyTerm& term) {
  j = Json::object();
  j["text"] = term.text;
  put_optional(j, "weight", term.weight);
  put_optional(j, "aliases", term.aliases);
  put_optional(j, "tokenIds", term.token_ids);
  put_optional(j, "ctcTokenIds", term.ctc_token_ids);
}

void from_json(const Json& j, VocabularyTerm& term) {
  term.text = j.at("text").get<std::string>();
  get_optional(j, "weight", term.weight);
  get_optional(j, "aliases", term.aliases);
  get_optional(j, "tokenIds", term.token_ids);
  get_optional(j, "ctcTokenIds", term.ctc_token_ids);
}

} // namespace vorma::inference::vocab

// A user's vocabulary term as the boost sees it: its text, optional weight and
// aliases, and optional stored token ids (recogniser and CTC bundle). Absent
// optional fields are left out of its JSON form.
//
//   VocabularyTerm term{.text = "Zanzibar", .aliases = std::vector<std::string>{"Sansibar"}};
//   vorma::Json j = term;  // {"text":"Zanzibar","aliases":["Sansibar"]}
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vorma-core/json.h"

namespace vorma::inference::vocab {

struct VocabularyTerm {
  std::string text{};
  std::optional<float> weight{};
  std::optional<std::vector<std::string>> aliases{};
  std::optional<std::vector<std::uint32_t>> token_ids{};     // "tokenIds"
  std::optional<std::vector<std::uint32_t>> ctc_token_ids{}; // "ctcTokenIds"

  bool operator==(const VocabularyTerm&) const = default;
};

void to_json(Json& j, const VocabularyTerm& term);
// Throws Json::exception on a missing text or a field of the wrong type.
void from_json(const Json& j, VocabularyTerm& term);

} // namespace vorma::inference::vocab

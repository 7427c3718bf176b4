// Speaker groups: named, coloured sets of speakers with vocabulary terms that
// join the recognisers' vocabulary of every meeting one of their members
// takes part in. Every operation holds the writer for its whole length.
//
//   VORMA_ASSIGN_OR_RETURN(auto group, upsert_speaker_group(pool, "  Sales ", speaker_id));
//   VORMA_ASSIGN_OR_RETURN(auto kept, set_group_vocab_terms(pool, group.id, terms));
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app::database {
class DbPool;
class Statement;
} // namespace vorma::app::database

namespace vorma::app::speaker::store {

inline constexpr std::size_t kMaxGroupTerms = 200;

struct SpeakerGroup {
  std::string id;
  std::string name;
  std::int64_t hue = 0; // 0..359, fixed at creation
  double created_at = 0;
  std::int64_t member_count = 0;
  bool operator==(const SpeakerGroup&) const = default;
};

// Columns `first`..`first + 4`: id, name, hue, createdAt, member count.
Result<SpeakerGroup> speaker_group_from_row(const database::Statement& stmt, int first = 0);

// {"id","name","hue","createdAt","memberCount"}.
OrderedJson speaker_group_json(const SpeakerGroup& group);
OrderedJson speaker_groups_json(std::span<const SpeakerGroup> groups);

// By name, ASCII case ignored.
Result<std::vector<SpeakerGroup>> list_speaker_groups(database::DbPool& pool);
Result<std::vector<SpeakerGroup>> list_groups_for_speaker(database::DbPool& pool,
                                                          std::string_view speaker_id);

// Creates the group (trimmed name) or finds it under NOCASE, and adds the
// speaker when given. Failures: "Group name cannot be empty", "Failed to
// begin group upsert txn: {}", "Failed to upsert group {}: {}", "Failed to
// add {} to group {}: {}", "Failed to commit group upsert txn: {}".
Result<SpeakerGroup> upsert_speaker_group(database::DbPool& pool, std::string_view name,
                                          const std::optional<std::string>& speaker_id);

// Failures: "Group name cannot be empty", "A group named \"{}\" already
// exists", "Group {} not found", "Failed to rename group {}: {}".
Result<SpeakerGroup> rename_speaker_group(database::DbPool& pool, std::string_view group_id,
                                          std::string_view name);

Status delete_speaker_group(database::DbPool& pool, std::string_view group_id);
Status add_speaker_to_group(database::DbPool& pool, std::string_view group_id,
                            std::string_view speaker_id);
Status remove_speaker_from_group(database::DbPool& pool, std::string_view group_id,
                                 std::string_view speaker_id);

// In the order written.
Result<std::vector<std::string>> list_group_vocab_terms(database::DbPool& pool,
                                                        std::string_view group_id);

// Replaces the terms with the cleaned request (trimmed, 3..200 characters,
// first of each case-folded form, at most 200); the terms stored.
Result<std::vector<std::string>> set_group_vocab_terms(database::DbPool& pool,
                                                       std::string_view group_id,
                                                       std::span<const std::string> terms);

} // namespace vorma::app::speaker::store

#include "app/speaker/store/speaker_groups.h"

// Placeholder until this module is built.
namespace vorma::app::speaker::store {

Result<SpeakerGroup> speaker_group_from_row(const database::Statement& stmt, int first) {
  return fail("not built yet");
}

OrderedJson speaker_group_json(const SpeakerGroup& group) { return {}; }

OrderedJson speaker_groups_json(std::span<const SpeakerGroup> groups) { return {}; }

Result<std::vector<SpeakerGroup>> list_speaker_groups(database::DbPool& pool) {
  return fail("not built yet");
}

Result<std::vector<SpeakerGroup>> list_groups_for_speaker(database::DbPool& pool,
                                                          std::string_view speaker_id) {
  return fail("not built yet");
}

Result<SpeakerGroup> upsert_speaker_group(database::DbPool& pool, std::string_view name,
                                          const std::optional<std::string>& speaker_id) {
  return fail("not built yet");
}

Result<SpeakerGroup> rename_speaker_group(database::DbPool& pool, std::string_view group_id,
                                          std::string_view name) {
  return fail("not built yet");
}

Status delete_speaker_group(database::DbPool& pool, std::string_view group_id) {
  return fail("not built yet");
}

Status add_speaker_to_group(database::DbPool& pool, std::string_view group_id,
                            std::string_view speaker_id) {
  return fail("not built yet");
}

Status remove_speaker_from_group(database::DbPool& pool, std::string_view group_id,
                                 std::string_view speaker_id) {
  return fail("not built yet");
}

Result<std::vector<std::string>> list_group_vocab_terms(database::DbPool& pool,
                                                        std::string_view group_id) {
  return fail("not built yet");
}

Result<std::vector<std::string>> set_group_vocab_terms(database::DbPool& pool,
                                                       std::string_view group_id,
                                                       std::span<const std::string> terms) {
  return fail("not built yet");
}

} // namespace vorma::app::speaker::store

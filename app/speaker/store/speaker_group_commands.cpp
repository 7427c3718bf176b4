/*
 * Answers the speaker group commands. Each one reads its arguments, obtains the library's pool,
 * does the store work through run_blocking and returns the result as JSON. Commands that change
 * something call announce in between, naming the data domains touched and whether the recording
 * vocabulary must be refreshed. A step that fails returns at once, so a change that was not stored
 * is not announced.
 */
#include "app/speaker/store/speaker_group_commands.h"

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/command_context.h"
#include "app/database/invalidation.h"
#include "app/database/pool.h"
#include "app/frame/blocking.h"
#include "app/speaker/effective_vocabulary.h"
#include "app/speaker/store/speaker_groups.h"
#include "app/text/limits.h"

namespace vorma::app::speaker::store {
namespace {

using database::DbDomain;

// For changes that reach speakers as well as groups: membership, renaming and deletion.
constexpr std::initializer_list<DbDomain> kGroupsAndSpeakers = {DbDomain::SpeakerGroups,
                                                                DbDomain::Speakers};
// For changes that leave speakers alone: a group created without a member, or a new list of terms.
constexpr std::initializer_list<DbDomain> kGroupsOnly = {DbDomain::SpeakerGroups};

// Named values in place of a bare bool, so a call to announce shows its choice. Refresh belongs to
// changes that can alter which terms are active.
enum class Vocabulary : bool { Unchanged, Refresh };

// What follows a stored change: the windows are told first, then the running
// recording's vocabulary is brought up to date, and only then does the page
// get its answer.
void announce(AppHandle& app, std::initializer_list<DbDomain> domains, Vocabulary vocabulary) {
  database::emit_db_invalidated(app, domains);
  if (vocabulary == Vocabulary::Refresh) refresh_engine_vocabulary_async(app);
}

} // namespace

CommandResult db_list_speaker_groups_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<database::DbPool> pool, call.library());
  // The lambda holds its own shared_ptr, which keeps the pool alive for as long as the work needs
  // it.
  VORMA_ASSIGN_OR_RETURN(auto groups, run_blocking<std::vector<SpeakerGroup>>(call.app(), [pool] {
                           return list_speaker_groups(*pool);
                         }));
  return speaker_groups_json(groups);
}

CommandResult db_create_speaker_group_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto name, call.arg<std::string>("name"));
  // A name that fails the check ends the command before the library is asked for, so nothing is
  // stored or announced.
  VORMA_TRY(text::check_text(text::kGroupName, name));
  // Optional: when given, the speaker is passed on with the new group, and its presence also
  // decides below what is announced.
  VORMA_ASSIGN_OR_RETURN(auto speaker_id, call.optional_arg<std::string>("speakerId"));
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<database::DbPool> pool, call.library());
  AppHandle& app = call.app();
  VORMA_ASSIGN_OR_RETURN(auto group, run_blocking<SpeakerGroup>(app, [pool, name, speaker_id] {
                           return upsert_speaker_group(*pool, name, speaker_id);
                         }));
  // A group without members activates no terms anywhere.
  if (speaker_id)
    announce(app, kGroupsAndSpeakers, Vocabulary::Refresh);
  else
    announce(app, kGroupsOnly, Vocabulary::Unchanged);
  return speaker_group_json(group);
}

CommandResult db_rename_speaker_group_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto group_id, call.arg<std::string>("groupId"));
  VORMA_ASSIGN_OR_RETURN(auto name, call.arg<std::string>("name"));
  VORMA_TRY(text::check_text(text::kGroupName, name));
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<database::DbPool> pool, call.library());
  AppHandle& app = call.app();
  VORMA_ASSIGN_OR_RETURN(auto group, run_blocking<SpeakerGroup>(app, [pool, group_id, name] {
                           return rename_speaker_group(*pool, group_id, name);
                         }));
  // Membership and terms stay as they were, so the vocabulary needs no refresh, but views of
  // speakers are told along with those of groups.
  announce(app, kGroupsAndSpeakers, Vocabulary::Unchanged);
  return speaker_group_json(group);
}

CommandResult db_delete_speaker_group_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto group_id, call.arg<std::string>("groupId"));
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<database::DbPool> pool, call.library());
  AppHandle& app = call.app();
  VORMA_TRY(run_blocking(app, [pool, group_id] { return delete_speaker_group(*pool, group_id); }));
  // The group's terms may have been active through its members, so the vocabulary is refreshed
  // too.
  announce(app, kGroupsAndSpeakers, Vocabulary::Refresh);
  return OrderedJson();
}

// Both ids are required; a missing one ends the command before any work is started.
CommandResult db_add_speaker_to_group_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto group_id, call.arg<std::string>("groupId"));
  VORMA_ASSIGN_OR_RETURN(auto speaker_id, call.arg<std::string>("speakerId"));
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<database::DbPool> pool, call.library());
  AppHandle& app = call.app();
  VORMA_TRY(run_blocking(app, [pool, group_id, speaker_id] {
    return add_speaker_to_group(*pool, group_id, speaker_id);
  }));
  // The new member can bring the group's terms into use, hence the refresh.
  announce(app, kGroupsAndSpeakers, Vocabulary::Refresh);
  return OrderedJson();
}

// The mirror of adding: it announces the same domains, and refreshes because the group's terms may
// no longer apply through this speaker.
CommandResult db_remove_speaker_from_group_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto group_id, call.arg<std::string>("groupId"));
  VORMA_ASSIGN_OR_RETURN(auto speaker_id, call.arg<std::string>("speakerId"));
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<database::DbPool> pool, call.library());
  AppHandle& app = call.app();
  VORMA_TRY(run_blocking(app, [pool, group_id, speaker_id] {
    return remove_speaker_from_group(*pool, group_id, speaker_id);
  }));
  announce(app, kGroupsAndSpeakers, Vocabulary::Refresh);
  return OrderedJson();
}

// Only reads, so nothing is announced. The terms are returned as a plain JSON array of strings.
CommandResult db_list_group_vocab_terms_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto group_id, call.arg<std::string>("groupId"));
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<database::DbPool> pool, call.library());
  VORMA_ASSIGN_OR_RETURN(auto terms,
                         run_blocking<std::vector<std::string>>(call.app(), [pool, group_id] {
                           return list_group_vocab_terms(*pool, group_id);
                         }));
  return OrderedJson(terms);
}

CommandResult db_set_group_vocab_terms_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto group_id, call.arg<std::string>("groupId"));
  VORMA_ASSIGN_OR_RETURN(auto terms, call.arg<std::vector<std::string>>("terms"));
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<database::DbPool> pool, call.library());
  AppHandle& app = call.app();
  // The list is moved into the lambda because it is not needed here again. The answer is built
  // from what the store call returns, not from the list that was sent, so the caller should take
  // the returned one as current.
  VORMA_ASSIGN_OR_RETURN(auto kept, run_blocking<std::vector<std::string>>(
                                        app, [pool, group_id, terms = std::move(terms)] {
                                          return set_group_vocab_terms(*pool, group_id, terms);
                                        }));
  // No membership changes, so speakers are not announced, but the terms themselves feed the
  // vocabulary and it must be refreshed.
  announce(app, kGroupsOnly, Vocabulary::Refresh);
  return OrderedJson(kept);
}

} // namespace vorma::app::speaker::store

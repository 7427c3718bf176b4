// The effective vocabulary of a meeting: the user's global terms, then the
// terms of every speaker group one of the meeting's participants belongs to,
// then the names of the meeting's people, de-duplicated ignoring case and
// capped at 200 terms. And the refreshes that hand it to the running engine
// when something that feeds it changes.
//
//   auto terms = effective_vocabulary(pool, meeting_id, settings.speaker_name_boost_enabled);
//   refresh_vocabulary_for_meeting_async(app, meeting_id);  // after adding a participant
//   schedule_vocabulary_refresh_for_meeting(app, meeting_id); // fire and forget
//
// Everything here reads the database and blocks; the `_async` and `schedule_`
// forms move that work to the blocking pool.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/transcript/live_vocabulary.h"
#include "vorma-core/error.h"
#include "vorma-inference/vocab/vocabulary_term.h"

namespace vorma::app {
class AppHandle;
}
namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::speaker {

using inference::vocab::VocabularyTerm;

// More people on the roster than this: no name is boosted.
inline constexpr std::size_t kNameBoostRosterLimit = 25;
// Fewest characters (Unicode scalar values) of a boosted name form.
inline constexpr std::size_t kNameFormMinChars = 3;
// Global plus accepted scoped terms; scoped terms beyond it are dropped.
inline constexpr std::size_t kEffectiveTermCap = 200;
// The label of the user's own speaker row that is never boosted.
inline constexpr std::string_view kUserPlaceholderLabel = "You";

// One person of a meeting's roster: a non-blank label and whether it is the user.
struct RosterName {
  std::string label;
  bool is_user = false;
};

// The texts of the group terms active in the meeting (the groups of its
// participants), oldest first. Errors: "Failed to prepare
// group_vocab_terms_for_meeting: {}", "Failed to query active group terms: {}",
// "Failed to collect active group terms: {}".
Result<std::vector<std::string>> group_vocab_terms_for_meeting(database::DbPool& pool,
                                                               std::string_view meeting_id);

// The labelled speakers that take part in the meeting or own one of its
// segments, by label. Errors: "Failed to prepare fetch_roster_names: {}",
// "Failed to query roster names: {}", "Failed to collect roster names: {}".
Result<std::vector<RosterName>> fetch_roster_names(database::DbPool& pool,
                                                   std::string_view meeting_id);

// The name forms worth boosting for a roster: per person the label with its
// words joined by single spaces and, for a name of several words, the first
// word; the user's "You" row, forms under 3 characters and forms equal
// (ignoring case) to an earlier one left out; nothing at all for a roster of
// more than 25. Pure but for its debug lines.
std::vector<std::string> name_forms_for_roster(const std::vector<RosterName>& roster);

// Global terms first, all of them, unchanged but for aliases equal (ignoring
// case) to an accepted scoped term; then, as new terms of text alone, the
// scoped candidates (group terms, then names) not already present ignoring
// case, as long as the total stays within 200. Pure but for its info line.
std::vector<VocabularyTerm> merge_effective_vocabulary(std::vector<VocabularyTerm> global,
                                                       const std::vector<std::string>& scoped);

// The terms for `meeting_id` (none: the global terms alone), with the roster's
// names when `include_names`. Never fails: a source that cannot be read is
// logged at warn level and counts as empty. Holds the writer only for each read.
std::vector<VocabularyTerm> effective_vocabulary(database::DbPool& pool,
                                                 const std::optional<std::string>& meeting_id,
                                                 bool include_names);

// `effective_vocabulary` as the source the application registers for the
// vocabulary and correction commands.
std::shared_ptr<transcript::EffectiveVocabularySource> meeting_effective_vocabulary();

// Recomputes the vocabulary of the meeting being recorded (or the parked
// start's meeting) with the current `speakerNameBoostEnabled` and hands it to
// the engine's session vocabulary. Does nothing before start-up or with no
// such meeting.
void refresh_engine_vocabulary(const AppHandle& app);
// The same, only when `meeting_id` is the meeting being recorded.
void refresh_engine_vocabulary_for_meeting(const AppHandle& app, std::string_view meeting_id);

// The two above on the blocking pool, waited for; nothing is reported.
void refresh_engine_vocabulary_async(AppHandle& app);
void refresh_vocabulary_for_meeting_async(AppHandle& app, std::string meeting_id);
// `refresh_engine_vocabulary_for_meeting` on the blocking pool, not waited for.
void schedule_vocabulary_refresh_for_meeting(AppHandle& app, std::string meeting_id);

} // namespace vorma::app::speaker

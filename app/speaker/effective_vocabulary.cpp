/*
 * Builds the vocabulary list for one meeting and hands it to the live engine.
 * `effective_vocabulary` reads the global terms, the group terms and the roster in turn, counts a
 * failed read as an empty list, and passes group terms followed by name forms to
 * `merge_effective_vocabulary`, so earlier entries win both over duplicates and for the room left
 * under the cap. Duplicates are found by comparing `transcript::vocabulary_key` of each text. The
 * refresh functions sit on top and all end in `refresh_engine_vocabulary`, which looks up the
 * current meeting itself and does nothing until the state and its database exist.
 */
#include "app/speaker/effective_vocabulary.h"

#include <unordered_set>
#include <utility>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/frame/app_handle.h"
#include "app/frame/blocking.h"
#include "app/frame/state.h"
#include "app/text/unicode.h"
#include "app/transcript/global_vocabulary.h"
#include "vorma-core/log.h"
#include "vorma-inference/vocab/unicode_text.h"

namespace vorma::app::speaker {

namespace {

constexpr std::string_view kTarget = "vorma_app::speaker::effective_vocab";
constexpr std::string_view kNameTarget = "vorma_app::speaker::name_vocab";

// The IN subquery yields each term once even when several participants share a group; a plain join
// would repeat it per member. The id settles ties in createdAt, which keeps the order, and so the
// choice of terms the cap drops, stable.
constexpr std::string_view kGroupTermsSql =
    "SELECT gt.text FROM speaker_group_vocab_term gt WHERE gt.groupId IN ( SELECT DISTINCT "
    "sm.groupId FROM speaker_group_member sm JOIN meeting_participant mp ON mp.speakerId = "
    "sm.speakerId WHERE mp.meetingId = ?1 ) ORDER BY gt.createdAt ASC, gt.id ASC";

// EXISTS gives one row per speaker however many segments they own. SQLite's TRIM strips spaces
// only, so a label made of tabs still comes through here and is dropped later, when
// `name_forms_for_roster` finds no words in it.
constexpr std::string_view kRosterNamesSql =
    "SELECT s.label, s.isUser FROM speaker s WHERE s.label IS NOT NULL AND TRIM(s.label) != '' "
    "AND ( EXISTS (SELECT 1 FROM meeting_participant mp WHERE mp.meetingId = ?1 AND "
    "mp.speakerId = s.id) OR EXISTS (SELECT 1 FROM segment seg WHERE seg.meetingId = ?1 AND "
    "seg.speakerId = s.id) ) ORDER BY s.label ASC";

// Message prefixes for the stages of a read. The error text is appended directly, so each prefix
// carries its own ": ".
struct QueryFailures {
  std::string_view prepare;
  std::string_view query;
  std::string_view collect;
};

// Runs one meeting query on the writer, held for this read only.
template <class T, class Map>
Result<std::vector<T>> read_meeting_rows(database::DbPool& pool, std::string_view sql,
                                         std::string_view meeting_id, const QueryFailures& failures,
                                         Map&& map) {
  // The guard ends with this function, so group terms and roster are read under separate locks and
  // a write may land between them.
  VORMA_ASSIGN_OR_RETURN(auto writer, pool.lock_writer());
  auto stmt = writer.connection().prepare_cached(sql);
  if (!stmt) return fail("{}{}", failures.prepare, stmt.error().message);
  // One value serves every ?1 in the statement; the roster query uses it twice. A failed bind is
  // reported under the query prefix.
  if (auto bound = stmt->bind_all(meeting_id); !bound)
    return fail("{}{}", failures.query, bound.error().message);
  std::vector<T> rows;
  // An error from a later row discards the rows already gathered, so callers get the full list or
  // a failure, never a partial one.
  for (;;) {
    auto more = stmt->step();
    if (!more) return fail("{}{}", failures.query, more.error().message);
    if (!*more) break;
    auto row = map(*stmt);
    if (!row) return fail("{}{}", failures.collect, row.error().message);
    rows.push_back(std::move(*row));
  }
  return rows;
}

std::string join_words(std::string_view label) {
  std::string joined;
  for (std::string_view word : text::unicode_words(label)) {
    if (!joined.empty()) joined += ' ';
    joined += word;
  }
  return joined;
}

// The merge would skip these names anyway; taking them out first keeps them out of the logged name
// count. Only term texts are compared, not aliases: with a global "Annabel" whose alias is "ana",
// the name "Ana" stays and can later displace that alias.
std::vector<std::string> without_global_terms(std::vector<std::string> names,
                                              const std::vector<VocabularyTerm>& global) {
  std::unordered_set<std::string> keys;
  for (const auto& term : global)
    keys.insert(transcript::vocabulary_key(term.text));
  std::erase_if(names, [&](const std::string& name) {
    return keys.contains(transcript::vocabulary_key(name));
  });
  return names;
}

class MeetingEffectiveVocabulary final : public transcript::EffectiveVocabularySource {
public:
  std::vector<VocabularyTerm> effective_vocabulary(database::DbPool& pool,
                                                   const std::optional<std::string>& meeting_id,
                                                   bool include_names) override {
    // The namespace is needed: unqualified, the name would find this member function and call it
    // again without end.
    return speaker::effective_vocabulary(pool, meeting_id, include_names);
  }
};

} // namespace

Result<std::vector<std::string>> group_vocab_terms_for_meeting(database::DbPool& pool,
                                                               std::string_view meeting_id) {
  return read_meeting_rows<std::string>(
      pool, kGroupTermsSql, meeting_id,
      {"Failed to prepare group_vocab_terms_for_meeting: ", "Failed to query active group terms: ",
       "Failed to collect active group terms: "},
      [](const database::Statement& row) { return row.get<std::string>(0); });
}

Result<std::vector<RosterName>> fetch_roster_names(database::DbPool& pool,
                                                   std::string_view meeting_id) {
  return read_meeting_rows<RosterName>(
      pool, kRosterNamesSql, meeting_id,
      {"Failed to prepare fetch_roster_names: ", "Failed to query roster names: ",
       "Failed to collect roster names: "},
      [](const database::Statement& row) -> Result<RosterName> {
        VORMA_ASSIGN_OR_RETURN(auto label, row.get<std::string>(0));
        VORMA_ASSIGN_OR_RETURN(auto is_user, row.get<bool>(1));
        return RosterName{std::move(label), is_user};
      });
}

std::vector<std::string> name_forms_for_roster(const std::vector<RosterName>& roster) {
  // Checked on the whole roster before the user's placeholder row is skipped, so 25 named people
  // plus "You" make 26 and nothing is boosted.
  if (roster.size() > kNameBoostRosterLimit) {
    log::debug(kNameTarget, "name boost: roster of {} exceeds the {}-person limit, not boosting",
               roster.size(), kNameBoostRosterLimit);
    return {};
  }
  std::vector<std::string> forms;
  std::unordered_set<std::string> seen;
  std::size_t too_short = 0;
  // Length is tested before duplicates, so a short form is counted each time it turns up: "Al
  // Jones" and "Al Smith" add two to `too_short`. Of forms with equal keys, the first spelling
  // stays.
  const auto offer = [&](std::string form) {
    if (inference::vocab::unicode::scalar_count(form) < kNameFormMinChars) {
      ++too_short;
      return;
    }
    if (seen.insert(transcript::vocabulary_key(form)).second) forms.push_back(std::move(form));
  };
  for (const RosterName& person : roster) {
    // The comparison ignores outer white space but not case: the user's " You " is skipped, while
    // the user's "you" and another speaker's "You" are offered.
    if (person.is_user && text::unicode_trim(person.label) == kUserPlaceholderLabel) continue;
    std::string full = join_words(person.label);
    if (full.empty()) continue;
    // `front()` needs at least one word, which the empty check above ensures.
    const std::string_view first = text::unicode_words(person.label).front();
    // `full` starts with the first word, so comparing lengths is enough: "Mary" (4) against "Mary
    // Ann Smith" (14) means more words follow, and equal lengths mean a single word that must not
    // be offered twice.
    const bool several_words = first.size() != full.size();
    std::string first_word(first);
    offer(std::move(full));
    if (several_words) offer(std::move(first_word));
  }
  if (too_short > 0) {
    log::debug(kNameTarget,
               "name boost: {} name form(s) below the {}-character minimum, not boosted", too_short,
               kNameFormMinChars);
  }
  return forms;
}

std::vector<VocabularyTerm> merge_effective_vocabulary(std::vector<VocabularyTerm> global,
                                                       const std::vector<std::string>& scoped) {
  // Holds the global texts but not their aliases, so a scoped term equal to an alias is still
  // accepted and the alias gives way further down.
  std::unordered_set<std::string> taken;
  for (const auto& term : global)
    taken.insert(transcript::vocabulary_key(term.text));

  std::vector<std::string> accepted;
  std::unordered_set<std::string> accepted_keys;
  std::size_t dropped = 0;
  for (const auto& candidate : scoped) {
    std::string key = transcript::vocabulary_key(candidate);
    // The key is recorded before the cap is checked, so a candidate that finds no room counts as
    // dropped once, even if it is repeated.
    if (!taken.insert(key).second) continue;
    // With 195 global and 10 new scoped terms, 5 fit and 5 are dropped. With 250 global terms none
    // fit, but the global ones all stay. The loop runs on after the cap is reached to complete the
    // count.
    if (global.size() + accepted.size() < kEffectiveTermCap) {
      accepted.push_back(candidate);
      accepted_keys.insert(std::move(key));
    } else {
      ++dropped;
    }
  }
  if (dropped > 0) {
    log::info(kTarget, "effective vocab: {} scoped term(s) dropped by the {}-term cap", dropped,
              kEffectiveTermCap);
  }

  // Runs once the accepted set is final, so an alias is removed only for a term that made it into
  // the list; one equal to a dropped candidate remains.
  for (auto& term : global) {
    if (!term.aliases) continue;
    std::erase_if(*term.aliases, [&](const std::string& alias) {
      return accepted_keys.contains(transcript::vocabulary_key(alias));
    });
    if (term.aliases->empty()) term.aliases.reset();
  }

  std::vector<VocabularyTerm> out = std::move(global);
  out.reserve(out.size() + accepted.size());
  for (auto& text : accepted)
    out.push_back(VocabularyTerm{.text = std::move(text)});
  return out;
}

std::vector<VocabularyTerm> effective_vocabulary(database::DbPool& pool,
                                                 const std::optional<std::string>& meeting_id,
                                                 bool include_names) {
  auto listed = transcript::list_global_vocabulary(pool);
  if (!listed) {
    log::warn(kTarget, "effective_vocabulary: global pool read failed: {}", listed.error().message);
  }
  std::vector<VocabularyTerm> global = listed ? std::move(*listed) : std::vector<VocabularyTerm>{};

  std::vector<std::string> group_terms;
  std::vector<std::string> names;
  // Without a meeting there is no roster to read, so `include_names` has no effect.
  if (meeting_id) {
    if (auto read = group_vocab_terms_for_meeting(pool, *meeting_id)) {
      group_terms = std::move(*read);
    } else {
      log::warn(kTarget, "effective_vocabulary: group terms read failed: {}", read.error().message);
    }
    if (include_names) {
      if (auto roster = fetch_roster_names(pool, *meeting_id)) {
        names = name_forms_for_roster(*roster);
      } else {
        log::warn(kTarget, "effective_vocabulary: roster read failed: {}", roster.error().message);
      }
      names = without_global_terms(std::move(names), global);
    }
  }

  // Taken now because `global` is moved into the merge below.
  const std::size_t global_count = global.size();
  // Copied rather than moved, since the debug line still needs both sizes. Those are counts before
  // merging, so their sum can exceed the result.
  std::vector<std::string> scoped = group_terms;
  scoped.insert(scoped.end(), names.begin(), names.end());
  auto out = merge_effective_vocabulary(std::move(global), scoped);
  log::debug(kTarget,
             "effective_vocabulary: {} global + {} group + {} name term(s) \u2192 {} effective",
             global_count, group_terms.size(), names.size(), out.size());
  return out;
}

std::shared_ptr<transcript::EffectiveVocabularySource> meeting_effective_vocabulary() {
  // Initialised once, even with concurrent first calls; every caller shares this instance, which
  // holds no data of its own.
  static const auto source = std::make_shared<MeetingEffectiveVocabulary>();
  return source;
}

void refresh_engine_vocabulary(const AppHandle& app) {
  const auto state = app.state();
  if (!state || !state->db) return;
  const transcript::VocabularyMoment moment = transcript::vocabulary_moment(*state);
  if (!moment.meeting_id) return;
  auto terms = effective_vocabulary(*state->db, moment.meeting_id, moment.include_speaker_names);
  // Logged before the hand-over because the next statement moves `terms` away.
  log::debug(kTarget, "effective vocab: pushed {} term(s) for meeting {}", terms.size(),
             *moment.meeting_id);
  transcript::live_vocabulary_of(app).engine->set_session_vocabulary(std::move(terms));
}

void refresh_engine_vocabulary_for_meeting(const AppHandle& app, std::string_view meeting_id) {
  const auto state = app.state();
  if (!state || !state->session) return;
  // Ids must match exactly, including case. This is only a gate: the refresh looks the meeting up
  // again, so if the recording changes in between, the terms pushed belong to the newer meeting.
  const auto live = transcript::vocabulary_meeting_id(*state->session);
  if (!live || *live != meeting_id) return;
  refresh_engine_vocabulary(app);
}

void refresh_engine_vocabulary_async(AppHandle& app) {
  (void)run_blocking(app, [&app]() -> Status {
    refresh_engine_vocabulary(app);
    return {};
  });
}

void refresh_vocabulary_for_meeting_async(AppHandle& app, std::string meeting_id) {
  (void)run_blocking(app, [&app, meeting_id = std::move(meeting_id)]() -> Status {
    refresh_engine_vocabulary_for_meeting(app, meeting_id);
    return {};
  });
}

// The caller does not wait, so the task owns its copy of the id, while `app` is captured by
// reference and must outlive the queued work.
void schedule_vocabulary_refresh_for_meeting(AppHandle& app, std::string meeting_id) {
  app.runtime().spawn_blocking([&app, meeting_id = std::move(meeting_id)] {
    refresh_engine_vocabulary_for_meeting(app, meeting_id);
  });
}

} // namespace vorma::app::speaker

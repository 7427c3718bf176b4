/*
 * Gathers the speakers a meeting is likely to contain, in two lists without overlap. The expected
 * list takes the user, the meeting's participants and the speakers bound to invitees' addresses,
 * in that order; the frequent list is filled only in the two suggesting modes. Speakers removed
 * from the meeting are left out of both. Each source is read on its own, and one that fails is
 * logged and adds nothing, so the caller gets a result, perhaps a shorter one, and no error.
 */
#include "app/speaker/seed.h"

#include <set>
#include <utility>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/speaker/store/participants.h"
#include "app/speaker/store/speaker_emails.h"
#include "app/speaker/store/speaker_sets.h"
#include "app/speaker/store/speakers.h"
#include "vorma-core/log.h"

namespace vorma::app::speaker {
namespace {

constexpr std::string_view kTarget = "vorma_app::speaker::seed";

// The speakers bound to the meeting's invitees. Attendee rows keep addresses
// as the calendar gave them while bindings hold them normalised, so each
// address is normalised the way binding does before it is looked up.
Result<std::vector<std::string>> expected_speaker_ids(database::DbPool& pool,
                                                      std::string_view meeting_id) {
  const auto prepare_failed = [](const Error& e) {
    return fail("Failed to prepare expected_speaker_ids: {}", e.message);
  };
  const auto query_failed = [](const Error& e) {
    return fail("Failed to query expected speakers: {}", e.message);
  };
  const auto collect_failed = [](const Error& e) {
    return fail("Failed to collect expected speakers: {}", e.message);
  };
  // Held until the function returns, so both queries run on the same connection.
  auto writer = pool.lock_writer();
  if (!writer) return query_failed(writer.error());
  database::Connection& conn = writer->connection();

  std::vector<std::string> emails;
  {
    auto stmt = conn.prepare_cached(
        "SELECT email FROM meeting_attendee WHERE meetingId = ?1 AND email IS NOT NULL");
    if (!stmt) return prepare_failed(stmt.error());
    if (auto bound = stmt->bind_all(meeting_id); !bound) return query_failed(bound.error());
    for (;;) {
      auto more = stmt->step();
      if (!more) return query_failed(more.error());
      if (!*more) break;
      auto email = stmt->get<std::string>(0);
      if (!email) return collect_failed(email.error());
      std::string normalized = store::normalize_email(*email);
      // An address that normalises to nothing is skipped and never looked up.
      if (!normalized.empty()) emails.push_back(std::move(normalized));
    }
  }

  std::vector<std::string> ids;
  // Two addresses can lead to one speaker. The set drops repeats while the vector keeps the order
  // of first appearance: a, b, a gives a, b.
  std::set<std::string, std::less<>> seen;
  auto stmt = conn.prepare_cached("SELECT speakerId FROM speaker_email WHERE email = ?1");
  if (!stmt) return prepare_failed(stmt.error());
  for (const std::string& email : emails) {
    // The one statement is bound again for each address, after the loop below has stepped the
    // previous one to its end.
    if (auto bound = stmt->bind_all(email); !bound) return query_failed(bound.error());
    for (;;) {
      auto more = stmt->step();
      if (!more) return query_failed(more.error());
      if (!*more) break;
      auto id = stmt->get<std::string>(0);
      if (!id) return collect_failed(id.error());
      if (seen.insert(*id).second) ids.push_back(std::move(*id));
    }
  }
  return ids;
}

bool gathers_frequent(settings::KnownSpeakerSuggestions level) {
  return level == settings::KnownSpeakerSuggestions::SuggestOnly ||
         level == settings::KnownSpeakerSuggestions::AutoAdd;
}

} // namespace

CandidateSeeds seed_candidate_speakers(database::DbPool& pool, std::string_view meeting_id,
                                       settings::KnownSpeakerSuggestions level) {
  CandidateSeeds seeds;
  // Without a meeting there is nothing to seed, not even the user.
  if (meeting_id.empty()) return seeds;

  // Stays empty if the read fails, and then no speaker is excluded.
  std::set<std::string, std::less<>> removed;
  if (auto read = store::removed_speaker_ids(pool, meeting_id))
    removed = std::move(*read);
  else
    log::warn(kTarget, "Failed to load removed speakers for seeding: {}", read.error().message);

  std::vector<std::string> gathered;
  // A successful read may still hold no user speaker; that is not logged.
  if (auto user = store::fetch_user_speaker(pool)) {
    if (*user) gathered.push_back(std::move((*user)->id));
  } else {
    log::warn(kTarget, "Failed to load user speaker for seeding: {}", user.error().message);
  }
  if (auto participants = store::list_meeting_participant_ids(pool, meeting_id))
    gathered.insert(gathered.end(), std::make_move_iterator(participants->begin()),
                    std::make_move_iterator(participants->end()));
  else
    log::warn(kTarget, "Failed to load meeting participants for seeding: {}",
              participants.error().message);
  if (auto invitees = expected_speaker_ids(pool, meeting_id)) {
    if (!invitees->empty())
      log::info(kTarget, "Preloading {} expected speaker(s) from calendar invites",
                invitees->size());
    gathered.insert(gathered.end(), std::make_move_iterator(invitees->begin()),
                    std::make_move_iterator(invitees->end()));
  } else {
    log::warn(kTarget, "Failed to load expected speakers for seeding: {}",
              invitees.error().message);
  }

  std::set<std::string, std::less<>> kept;
  // Shared by both lists, so an id goes to the first list that offers it. The id is copied into
  // the set before it is moved into the list; the other way round would record a moved-from
  // string.
  auto keep = [&](std::string& id, std::vector<std::string>& into) {
    if (removed.contains(id) || kept.contains(id)) return;
    kept.insert(id);
    into.push_back(std::move(id));
  };
  // With gathered u, p, u, q and p removed, expected becomes u, q.
  for (auto& id : gathered)
    keep(id, seeds.expected);

  // Leaves the frequent list empty in the other modes, without running its query.
  if (!gathers_frequent(level)) return seeds;
  auto frequent = store::fetch_top_n_speaker_ids_by_frequency(pool, store::kFrequentSpeakerLimit);
  if (!frequent) {
    log::warn(kTarget, "Failed to load top-N speakers for seeding: {}", frequent.error().message);
    // The expected speakers already collected are still returned.
    return seeds;
  }
  if (!frequent->empty())
    log::info(kTarget, "Preloading {} frequent past speaker(s) for known-speaker suggestions",
              frequent->size());
  // Runs after the expected pass, so a frequent speaker who is already expected is not listed
  // twice. The list can therefore be shorter than the number logged above.
  for (auto& id : *frequent)
    keep(id, seeds.frequent);
  return seeds;
}

} // namespace vorma::app::speaker

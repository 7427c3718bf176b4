/*
 * Turns a finished meeting's locked channels into stored voice references and brings the live
 * matcher up to date. It reads the meeting and its lines, removes the copied ones, lets the
 * planner choose and cut clips, stores the whole plan in one transaction, and then updates the
 * matcher. That order matters: the matcher is touched only after the commit, so it does not learn
 * references the database refused. Declined channels are reported beside the created references
 * and survive a failed store.
 */
#include "app/speaker/voice_refs/auto_enrol.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/frame/state.h"
#include "app/meetings/meeting_reads.h"
#include "app/speaker/matcher_mutations.h"
#include "app/speaker/store/speakers.h"
#include "app/speaker/store/voice_refs.h"
#include "app/speaker/voice_refs/auto_enrol_planner.h"
#include "app/transcript/segments.h"
#include "vorma-core/clock.h"
#include "vorma-core/log.h"
#include "vorma-inference/embedding.h"

namespace vorma::app::speaker {

namespace {

constexpr std::string_view kTarget = "vorma_app::speaker::voice_refs::auto_enrol";

// Lines copied in from another meeting: they never become references. The
// caller treats a failed read as "all copied" and learns nothing.
Result<std::set<std::string, std::less<>>> copied_segment_ids(database::DbPool& pool,
                                                              std::string_view meeting_id) {
  // The writer is held only until this function returns; store_plan takes it again later in the
  // same run.
  VORMA_ASSIGN_OR_RETURN(auto writer, pool.lock_writer());
  auto stmt = writer->prepare_cached("SELECT id FROM segment WHERE meetingId = ?1 AND copied = 1");
  if (!stmt) return fail("Failed to prepare copied lines: {}", stmt.error().message);
  auto read_failed = [&](const Error& error) {
    return fail("Failed to read copied lines for {}: {}", meeting_id, error.message);
  };
  if (auto bound = stmt->bind_all(meeting_id); !bound) return read_failed(bound.error());
  std::set<std::string, std::less<>> ids;
  // Each step has three outcomes: an error ends the read, false means no more rows, true means a
  // row to collect. A partial set is not returned, because a copied line left out of it could
  // become a reference.
  for (;;) {
    auto more = stmt->step();
    if (!more) return read_failed(more.error());
    if (!*more) break;
    auto id = stmt->get<std::string>(0);
    if (!id) return read_failed(id.error());
    ids.insert(std::move(*id));
  }
  return ids;
}

// A speaker already holding a reference from any meeting is not reported as
// declined; the others get their label. One entry per speaker, the first.
std::vector<DeclinedChannel> clean_declined(database::DbPool& pool,
                                            std::vector<DeclinedChannel> declined) {
  std::vector<DeclinedChannel> kept;
  std::set<std::string, std::less<>> seen;
  for (DeclinedChannel& entry : declined) {
    // The speaker is marked as seen before the reference check, so a second entry is dropped
    // without another query. Someone declined on both channels appears once, with the channel that
    // was planned first.
    if (!seen.insert(entry.speaker_id).second) continue;
    // A failed read does not hide the entry: the speaker is dropped only when references were
    // really found.
    if (auto refs = store::fetch_voice_references(pool, entry.speaker_id); refs && !refs->empty())
      continue;
    entry.speaker_label = store::speaker_label(pool, entry.speaker_id);
    kept.push_back(std::move(entry));
  }
  return kept;
}

// Stores every planned reference in one transaction: all or none. Gives each
// reference's `createdAt`.
Result<std::vector<double>> store_plan(database::DbPool& pool,
                                       std::span<const store::PlannedVoiceRef> refs) {
  auto writer = pool.lock_writer();
  if (!writer)
    return fail("Failed to begin voice ref insert transaction: {}", writer.error().message);
  // The transaction is declared after the writer and is therefore destroyed first, while its
  // connection is still held.
  auto tx = writer->connection().begin();
  if (!tx) return fail("Failed to begin voice ref insert transaction: {}", tx.error().message);
  // One time per reference, in the order of `refs`; the caller pairs the two lists by index.
  std::vector<double> created_at;
  for (const store::PlannedVoiceRef& ref : refs) {
    const double now = now_seconds();
    std::optional<std::span<const std::uint8_t>> clip;
    // The span only views the plan's bytes, which stay alive in `refs` through the insert.
    if (ref.audio_clip) clip = *ref.audio_clip;
    // A failed insert returns from here, before the commit, so the earlier inserts of this plan
    // are given up as well.
    VORMA_TRY(store::insert_voice_ref_from_segment(tx->connection(), ref.speaker_id, ref.slot,
                                                   ref.embedding, clip, ref.duration, now,
                                                   ref.ambiguous, ref.provenance));
    created_at.push_back(now);
  }
  if (auto committed = database::commit_transaction(*tx); !committed)
    return fail("Failed to commit voice ref insert transaction: {}", committed.error().message);
  return created_at;
}

} // namespace

AutoEnrolResult auto_enrol(AppState& state, SpeakerMatcher& matcher, std::string_view meeting_id,
                           const ClipExtractor& extractor, double audio_start) {
  database::DbPool& pool = *state.db;
  auto meeting = meetings::fetch_meeting(pool, meeting_id);
  if (!meeting) {
    log::warn(kTarget, "auto-enrol: failed to fetch meeting {}: {}", meeting_id,
              meeting.error().message);
    return {};
  }
  if (!*meeting) {
    log::warn(kTarget, "auto-enrol: meeting {} not found", meeting_id);
    return {};
  }
  const meetings::Meeting& row = **meeting;
  // References are learned from locked channels alone, so an unlocked meeting ends here before its
  // lines are read.
  if (!row.mic_locked && !row.system_locked) return {};

  auto copied = copied_segment_ids(pool, meeting_id);
  if (!copied) {
    log::warn(kTarget, "auto-enrol: failed to read copied lines for {}: {}", meeting_id,
              copied.error().message);
    return {};
  }
  auto segments =
      transcript::fetch_meeting_segments(pool, meeting_id, transcript::kSegmentColumns, false);
  if (!segments) {
    log::warn(kTarget, "auto-enrol: failed to fetch segments for {}: {}", meeting_id,
              segments.error().message);
    return {};
  }
  // Copied lines must go before planning, since the planner works on whatever it is given and does
  // not check for them.
  std::erase_if(*segments,
                [&](const transcript::Segment& segment) { return copied->contains(segment.id); });

  EnrolPlan plan = plan_auto_enrol(pool, row, *segments, extractor, audio_start);
  AutoEnrolResult result;
  // This runs before the store, so it judges speakers by the references they had before this
  // meeting.
  result.declined = clean_declined(pool, std::move(plan.declined));
  if (plan.refs.empty()) return result;

  // The labels are read once per speaker and serve twice: as names for the matcher, and as the set
  // of speakers who gained a reference in this run.
  std::map<std::string, std::optional<std::string>, std::less<>> labels;
  for (const store::PlannedVoiceRef& ref : plan.refs)
    if (!labels.contains(ref.speaker_id))
      labels.emplace(ref.speaker_id, store::speaker_label(pool, ref.speaker_id));

  auto stored = store_plan(pool, plan.refs);
  if (!stored) {
    log::error(kTarget, "auto-enrol: commit failed for meeting {}: {}", meeting_id,
               stored.error().message);
    // The declines still stand, while `created` stays empty and the matcher is unchanged.
    return result;
  }

  // A speaker can be declined on one channel and enrolled from the other. With a reference now
  // stored, for example from the system channel, a decline on the microphone is no longer worth
  // reporting.
  std::erase_if(result.declined,
                [&](const DeclinedChannel& entry) { return labels.contains(entry.speaker_id); });

  for (const store::PlannedVoiceRef& ref : plan.refs) {
    // A speaker the matcher already knows gets just the new slot. An unknown one is promoted from
    // the database, which works because the reference was committed above. The check is repeated
    // for each reference, as an earlier round may have added the speaker.
    if (matcher_has_speaker(matcher, ref.speaker_id))
      matcher_upsert_reference(matcher, ref.speaker_id, ref.slot,
                               inference::embedding_from_blob(ref.embedding),
                               labels.find(ref.speaker_id)->second);
    else
      promote_speaker(matcher, pool, ref.speaker_id);
  }

  // An index loop, because each reference needs the creation time at the same position in
  // `stored`.
  for (std::size_t i = 0; i < plan.refs.size(); ++i) {
    const store::PlannedVoiceRef& ref = plan.refs[i];
    store::VoiceReferenceInfo info;
    info.speaker_id = ref.speaker_id;
    info.slot = ref.slot;
    // The planner accepts a reference only together with a clip that passed its length check.
    info.has_audio = true;
    info.duration = ref.audio_clip ? clip_seconds(*ref.audio_clip) : ref.duration;
    info.created_at = (*stored)[i];
    info.ambiguous = false;
    info.meeting_id = ref.provenance.meeting_id;
    info.segment_id = ref.provenance.segment_id;
    info.source = ref.provenance.source;
    result.created.push_back(std::move(info));
  }

  log::info(kTarget,
            "auto-enrol: committed {} voice ref(s) for meeting {} (mic_locked={}, "
            "system_locked={}, declined_channels={})",
            result.created.size(), meeting_id, row.mic_locked, row.system_locked,
            result.declined.size());
  return result;
}

} // namespace vorma::app::speaker

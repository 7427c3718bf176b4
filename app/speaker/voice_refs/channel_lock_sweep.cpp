/*
 * Re-attributes the lines of one meeting channel when that channel is locked to its roster or
 * unlocked. The sweep checks the channel word, stops early when a lock finds nobody on the
 * channel, then hands a single lock entry to the store and returns the line changes that come
 * back. The planning half takes segments already in memory, keeps those of one source that were
 * not placed by hand, and sends them through one of three strategies: one roster speaker, nearest
 * of several, or strict voice match. The strategies share a Planner, which only appends to the
 * caller's plan and report vectors.
 */
#include "app/speaker/voice_refs/channel_lock_sweep.h"

#include <cmath>
#include <optional>

#include "app/database/pool.h"
#include "app/speaker/store/channel_sweep.h"
#include "app/speaker/store/channels.h"
#include "app/speaker/store/speakers.h"
#include "app/speaker/voice_refs/rematch.h"
#include "app/transcript/segments.h"
#include "vorma-core/log.h"
#include "vorma-inference/embedding.h"

namespace vorma::app::speaker {
namespace {

constexpr std::string_view kTarget = "vorma_app::speaker::voice_refs::channel_lock_sweep";

// Below this a stored confidence counts as the one the sweep would write.
constexpr float kConfidenceTolerance = 0.000001f;

// An embedding that is present but empty counts as no voice, so a zero-length blob is never
// decoded.
bool has_embedding(const transcript::Segment& segment) {
  return segment.embedding && !segment.embedding->empty();
}

// A decision without a distance gives no confidence at all, which is kept apart from a real
// confidence of 0.
std::optional<float> confidence_of(const MatchDecision& decision) {
  if (!decision.distance) return std::nullopt;
  return distance_confidence(*decision.distance);
}

// A line without a speaker is never locked to anyone, since an empty optional equals no id.
bool is_locked_to(const transcript::Segment& segment, std::string_view speaker_id) {
  return segment.speaker_id == speaker_id && segment.assignment_kind == "locked";
}

// The collector of one sweep's plan and reports.
struct Planner {
  // Borrowed from the caller, so a Planner must not outlive the call that built it. Each update
  // added to the plan gets a matching entry in one of the two report vectors; a new kind of update
  // has to keep both in step.
  store::ReassignmentPlan& plan;
  std::vector<SegmentAssignment>& assignments;
  std::vector<std::string>& unassigned;

  // A line only loses a speaker it has.
  void unassign(const transcript::Segment& segment) {
    if (!segment.speaker_id) return;
    plan.updates.push_back(store::UnassignUpdate{segment.id});
    unassigned.push_back(segment.id);
  }
  // The report's last field, the match rule, stays empty: the lock placed this line, not a
  // matching rule.
  void lock(const transcript::Segment& segment, const std::string& speaker_id,
            const std::optional<std::string>& label, std::optional<float> confidence) {
    plan.updates.push_back(store::LockedUpdate{segment.id, speaker_id, confidence});
    assignments.push_back({segment.id, speaker_id, label, AssignmentKind::Locked, confidence, {}});
  }
  // The decision must name a speaker. Its id is dereferenced without a check, so the caller tests
  // it first.
  void match(const transcript::Segment& segment, const MatchDecision& decision) {
    const std::optional<float> confidence = confidence_of(decision);
    plan.updates.push_back(
        store::MatchedUpdate{segment.id, *decision.speaker_id, confidence, decision.match_rule});
    assignments.push_back({segment.id, *decision.speaker_id, decision.label,
                           AssignmentKind::Matched, confidence, decision.match_rule});
  }
};

void lock_to_one(database::DbPool& pool, std::span<const transcript::Segment* const> lines,
                 const std::string& speaker_id, Planner& planner) {
  // Read once for the whole batch. The label goes into the reports only; the planned updates carry
  // just the id.
  const std::optional<std::string> label = store::speaker_label(pool, speaker_id);
  for (const transcript::Segment* segment : lines) {
    // With a single possible speaker no distance is measured, so the lock is stored without a
    // confidence. A line already locked to this speaker but carrying, say, 0.5 is written again to
    // clear that number.
    if (is_locked_to(*segment, speaker_id) && !segment->confidence) continue;
    planner.lock(*segment, speaker_id, label, std::nullopt);
  }
}

// The nearest roster voice wins whatever its distance: on a locked channel
// nobody else can be speaking.
void lock_to_nearest(std::span<const transcript::Segment* const> lines, SpeakerMatcher& working,
                     std::span<const std::string> roster, Planner& planner) {
  for (const transcript::Segment* segment : lines) {
    // With several candidates only the voice can tell them apart, so a line without one loses its
    // speaker. lock_to_one has no such case and locks voiceless lines too.
    if (!has_embedding(*segment)) {
      planner.unassign(*segment);
      continue;
    }
    const std::vector<float> embedding = inference::embedding_from_blob(*segment->embedding);
    const MatchDecision nearest = nearest_in_list(working, embedding, roster);
    if (!nearest.speaker_id) {
      planner.unassign(*segment);
      continue;
    }
    const std::optional<float> confidence = confidence_of(nearest);
    // The confidence is computed afresh from the embedding, so it can differ from the stored one
    // in its last digits: 0.5 against 0.5000001 is within the tolerance and the line is skipped.
    // Both values must be present for a skip.
    if (is_locked_to(*segment, *nearest.speaker_id) && segment->confidence && confidence &&
        std::fabs(*segment->confidence - *confidence) <= kConfidenceTolerance)
      continue;
    planner.lock(*segment, *nearest.speaker_id, nearest.label, confidence);
  }
}

// Unlocked lines go back to the voice bank under its strictest rules; a line
// without a voice has nothing to be scored on and keeps what it has.
void unlock(std::span<const transcript::Segment* const> lines, SpeakerMatcher& working,
            Planner& planner) {
  for (const transcript::Segment* segment : lines) {
    if (!has_embedding(*segment)) continue;
    const std::vector<float> embedding = inference::embedding_from_blob(*segment->embedding);
    const MatchDecision decision = score_speakers(working, embedding, {}, MatchMode::Strict);
    // A speaker that only the lock had justified is dropped when no voice passes the strict rules.
    if (!decision.speaker_id) {
      planner.unassign(*segment);
      continue;
    }
    // The same speaker by voice keeps the line; only its lock turns into a match.
    if (segment->speaker_id == decision.speaker_id && segment->assignment_kind != "locked")
      continue;
    planner.match(*segment, decision);
  }
}

} // namespace

void channel_lock_assign(database::DbPool& pool, std::span<const transcript::Segment> segments,
                         SpeakerMatcher& working, std::string_view source, bool locked,
                         std::span<const std::string> roster, store::ReassignmentPlan& plan,
                         std::vector<SegmentAssignment>& assignments,
                         std::vector<std::string>& unassigned) {
  // Pointers into the caller's segments, valid only while that span is. They keep its order, and
  // so do the plan and the reports.
  std::vector<const transcript::Segment*> lines;
  for (const transcript::Segment& segment : segments)
    if (segment.source == source && !segment.manual_assignment) lines.push_back(&segment);

  Planner planner{plan, assignments, unassigned};
  // The roster is ignored when unlocking. When locking, an empty roster meets no branch and plans
  // nothing.
  if (!locked)
    unlock(lines, working, planner);
  else if (roster.size() == 1)
    lock_to_one(pool, lines, roster.front(), planner);
  else if (!roster.empty())
    lock_to_nearest(lines, working, roster, planner);
}

Result<AssignmentBatch> channel_lock_sweep(database::DbPool& pool, std::string_view meeting_id,
                                           std::string_view channel, bool locked) {
  if (!store::channel_word(channel)) return fail("Invalid channel '{}'", channel);

  // Unlocking needs nobody on the channel; locking needs somebody.
  store::ChannelRoster roster;
  if (locked) {
    {
      // The inner scope gives the writer back before the sweep below is called with the same pool;
      // held longer, it could block a sweep that wants the writer itself.
      VORMA_ASSIGN_OR_RETURN(auto writer, pool.lock_writer());
      VORMA_ASSIGN_OR_RETURN(roster, store::channel_roster(writer.connection(), meeting_id));
    }
    // An empty batch is a success, not an error. Returning here skips the sweep and with it the
    // write of the lock flag.
    if (store::channel_speakers(roster, channel).empty()) return AssignmentBatch{};
  }

  // Passed below as a span of one, so it has to live until that call returns.
  const store::LockEntry entry{std::string(channel),
                               locked ? store::LockMode::Lock : store::LockMode::Unlock};
  VORMA_ASSIGN_OR_RETURN(auto outcome, store::sweep_channels_on_roster(
                                           pool, meeting_id, std::move(roster), {}, {&entry, 1}));
  // One entry went in, so the front batch is this channel's.
  AssignmentBatch changed = std::move(outcome.channel_changes.front());

  log::info(kTarget,
            "channel-lock sweep: meeting={} channel={} locked={} — reassigned={}, unassigned={}",
            meeting_id, channel, locked, changed.assignments.size(), changed.unassignments.size());
  return changed;
}

} // namespace vorma::app::speaker

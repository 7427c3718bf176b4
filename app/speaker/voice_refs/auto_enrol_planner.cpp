/*
 * Decides which lines of a meeting become voice references, and cuts their clips without writing
 * to the database. Channels are first narrowed to those locked to one participant other than the
 * user; for each, the lines are screened, clustered by voice, and picked from the dominant cluster
 * until the slots are full. Slot use and the list of known voices are shared across channels, so
 * what the first channel accepts limits the second. Each accepted pick needs a long enough clip
 * and a voice that is not too near another speaker's. Callers store the returned plan themselves.
 */
#include "app/speaker/voice_refs/auto_enrol_planner.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "app/meetings/meeting.h"
#include "app/speaker/store/channels.h"
#include "app/speaker/store/speakers.h"
#include "app/speaker/store/voice_refs.h"
#include "app/speaker/voice_ref_audio.h"
#include "app/speaker/voice_refs/candidate_screen.h"
#include "app/speaker/voice_refs/enrol_cluster.h"
#include "app/transcript/segments.h"
#include "vorma-core/log.h"
#include "vorma-inference/embedding.h"

namespace vorma::app::speaker {

namespace {

// Channel selection and the reads that stop the whole run log under the enrolment's own target;
// the planning of a single channel uses the next one.
constexpr std::string_view kSelectTarget = "vorma_app::speaker::voice_refs::auto_enrol";
constexpr std::string_view kTarget = "vorma_app::speaker::voice_refs::auto_enrol_planner";

// What the run knows of a speaker's slots, shared by both channels.
struct SpeakerSlots {
  // Slots taken in the database, plus those given out earlier in this run.
  std::set<std::int32_t> occupied;
  // Lines that already are references of this speaker, so the same line is not enrolled twice.
  std::set<std::string> used_segments;
};

struct OtherReference {
  std::string speaker_id;
  std::vector<float> embedding;
};

// Gaps are filled first: with slots 0 and 2 taken, the result is 1. Nothing is returned when every
// slot is occupied.
std::optional<std::int32_t> lowest_free_slot(const std::set<std::int32_t>& occupied) {
  for (std::int32_t slot = 0; slot < store::kVoiceRefSlots; ++slot)
    if (!occupied.contains(slot)) return slot;
  return std::nullopt;
}

SpeakerSlots read_slots(database::DbPool& pool, const std::string& speaker_id,
                        std::string_view source) {
  SpeakerSlots slots;
  auto refs = store::fetch_voice_references(pool, speaker_id);
  if (!refs) {
    log::warn(kTarget, "auto-enrol: failed to read voice refs for {}: {} — skipping channel {}",
              speaker_id, refs.error().message, source);
    // Marking every slot as taken makes the planner stop at its free-slot check. An empty set
    // would instead look like a new speaker and could plan over references that exist.
    for (std::int32_t slot = 0; slot < store::kVoiceRefSlots; ++slot)
      slots.occupied.insert(slot);
    return slots;
  }
  for (const store::VoiceReferenceInfo& ref : *refs) {
    slots.occupied.insert(ref.slot);
    // A reference may have no source line on record; it still takes its slot.
    if (ref.segment_id) slots.used_segments.insert(*ref.segment_id);
  }
  return slots;
}

// The channels locked to one participant who is not the user.
std::optional<std::vector<EnrolChannel>> channels_to_mine(database::DbPool& pool,
                                                          const meetings::Meeting& meeting) {
  auto user = store::fetch_user_speaker(pool);
  // Without knowing who the user is, their own voice could be mined as a participant's, so this
  // failure stops all channels. A failed roster read below costs only its own channel.
  if (!user) {
    log::warn(kSelectTarget, "auto-enrol: failed to read user speaker: {} — bailing enrolment",
              user.error().message);
    return std::nullopt;
  }
  // Each channel has two names: the first is used for the roster and in declines, the second is
  // what a line's `source` holds. The microphone comes first and so has first choice of a shared
  // speaker's slots.
  const std::array<std::pair<EnrolChannel, bool>, 2> channels{{
      {{"mic", "microphone", {}}, meeting.mic_locked},
      {{"system", "system", {}}, meeting.system_locked},
  }};
  std::vector<EnrolChannel> mined;
  for (const auto& [channel, locked] : channels) {
    if (!locked) continue;
    auto roster = store::load_channel_roster(pool, meeting.id, channel.name);
    if (!roster) {
      log::warn(kSelectTarget, "auto-enrol: failed to read {} roster: {}", channel.name,
                roster.error().message);
      continue;
    }
    // With two or more participants there is no telling whose voice dominates, and with none there
    // is nobody to enrol.
    if (roster->size() != 1) {
      log::info(kSelectTarget,
                "auto-enrol: skipping {} — {} participants (only single-member locked channels "
                "are mined)",
                channel.name, roster->size());
      continue;
    }
    // A library may have no user speaker yet; the check is then passed over and the participant is
    // mined.
    if (*user && (*user)->id == roster->front()) {
      log::info(kSelectTarget, "auto-enrol: skipping {} — sole participant is the device owner",
                channel.name);
      continue;
    }
    mined.push_back({channel.name, channel.source, roster->front()});
  }
  return mined;
}

// The nearest reference of another speaker closer than the gate, if any.
std::optional<std::pair<const OtherReference*, float>>
too_close_to_other(std::span<const OtherReference> others, std::string_view speaker_id,
                   std::span<const float> embedding) {
  std::optional<std::pair<const OtherReference*, float>> nearest;
  for (const OtherReference& other : others) {
    // Being close to the speaker's own references is expected and must not block the pick.
    if (other.speaker_id == speaker_id) continue;
    const float d = inference::cosine_distance(embedding, other.embedding);
    // The comparison is strict, so a distance equal to the gate passes. Of several voices inside
    // the gate, the nearest is kept for the log.
    if (d < kCrossSpeakerDistance && (!nearest || d < nearest->second)) nearest = {&other, d};
  }
  return nearest;
}

// Picks and cuts up to `free` references of one channel's dominant voice.
class ChannelPlanner {
public:
  ChannelPlanner(const EnrolChannel& channel, std::span<const transcript::Segment> segments,
                 const ClipExtractor& extractor, double audio_start)
      : channel_(channel), segments_(segments), extractor_(extractor), audio_start_(audio_start) {}

  // Adds the channel's references or its decline to `plan`.
  void run(SpeakerSlots& slots, std::vector<OtherReference>& others, EnrolPlan& plan) {
    // The subtraction is unsigned and would wrap if more slots were occupied than exist; the check
    // below returns before the value is used in that case.
    const std::size_t free = store::kVoiceRefSlots - slots.occupied.size();
    if (slots.occupied.size() >= static_cast<std::size_t>(store::kVoiceRefSlots)) {
      log::info(kTarget, "auto-enrol: speaker {} has no free slots — skipping channel {}",
                channel_.speaker_id, channel_.source);
      return;
    }
    ScreenedCandidates screened =
        screen_candidates(segments_, channel_.source, channel_.speaker_id, audio_start_);
    if (screened.candidates.empty()) {
      // The channel is declined only when ambiguity removed its lines. A channel that simply had
      // no qualifying line ends silently.
      if (screened.ambiguous) {
        log::info(kTarget,
                  "auto-enrol: channel {} — every qualifying segment was flagged ambiguous; "
                  "declining",
                  channel_.source);
        decline(plan, DeclineReason::NoUsableAudio);
      }
      return;
    }
    const std::vector<Candidate>& candidates = screened.candidates;
    // From here on, members are indexes into `candidates`, and each candidate holds its own index
    // into `segments_`. The matrix, the clusters and the picks all share the candidate indexes.
    const DistanceMatrix distances(candidates);
    const std::vector<Cluster> clusters = cluster_candidates(distances);
    const Dominance dominance =
        dominant_cluster(clusters, distances, candidates, screened.overflow, channel_.source);
    // None ends the channel without a report, while NoDominantVoice is passed on as a decline.
    if (dominance.kind == Dominance::Kind::None) return;
    if (dominance.kind == Dominance::Kind::NoDominantVoice) {
      decline(plan, DeclineReason::NoDominantVoice);
      return;
    }

    std::vector<std::size_t> anchors;
    std::vector<std::size_t> pickable;
    // A member whose line is already a reference becomes an anchor, which pushes new picks away
    // from it. A new line that starts before the audio cannot be cut and is neither anchor nor
    // pickable.
    for (std::size_t member : dominance.members) {
      const transcript::Segment& segment = segments_[candidates[member].segment];
      if (slots.used_segments.contains(segment.id))
        anchors.push_back(member);
      else if (segment.start_time >= audio_start_)
        pickable.push_back(member);
    }
    // The dominant voice was found but has no new line to offer, so this is not reported as a
    // decline.
    if (pickable.empty()) return;

    std::vector<store::PlannedVoiceRef> accepted;
    // take_pick removes its choice from the list each time, so the loop ends even when every clip
    // fails.
    while (accepted.size() < free && !pickable.empty()) {
      const std::size_t chosen = take_pick(distances, dominance.members, anchors, pickable);
      const auto slot = lowest_free_slot(slots.occupied);
      if (!slot) break;
      const transcript::Segment& segment = segments_[candidates[chosen].segment];
      std::optional<Clip> clip = cut(segment);
      // A failed cut uses up neither a slot nor a place among the anchors, and the next member is
      // tried.
      if (!clip) continue;
      // One conflict rejects the whole channel, not just this line: the cluster is taken as one
      // voice, so its other lines are equally in doubt.
      if (auto close =
              too_close_to_other(others, channel_.speaker_id, candidates[chosen].embedding)) {
        log::info(kTarget,
                  "auto-enrol: channel {} candidate segment {} too close to existing voice ref "
                  "for other speaker {} (distance {:.3f} < {:.2f}) — bailing channel",
                  channel_.source, segment.id, close->first->speaker_id, close->second,
                  kCrossSpeakerDistance);
        // The slots given out in this run are returned, so the same speaker's other channel can
        // still use them. The database and `others` need no undoing, as accepted picks have not
        // reached them yet.
        for (const store::PlannedVoiceRef& ref : accepted)
          slots.occupied.erase(ref.slot);
        decline(plan, DeclineReason::TooSimilar);
        return;
      }
      // The length is taken before the clip is moved into the plan on the next statement.
      const double seconds = clip_seconds(*clip);
      accepted.push_back({channel_.speaker_id,
                          *slot,
                          *segment.embedding,
                          std::move(clip),
                          seconds,
                          false,
                          {segment.meeting_id, segment.id, std::string(channel_.source)}});
      slots.occupied.insert(*slot);
      // The pick becomes an anchor, so the next one is chosen for being unlike it. The references
      // then cover more of how the person sounds.
      anchors.push_back(chosen);
    }

    // The channel had pickable lines, but each was lost to a missing or short clip.
    if (accepted.empty()) {
      log::info(kTarget,
                "auto-enrol: channel {} — dominant cluster found but no candidate produced a "
                "usable clip; declining",
                channel_.source);
      decline(plan, DeclineReason::NoUsableAudio);
      return;
    }
    // References enter the plan only once the channel is through. They also join `others`, so a
    // different speaker on the next channel is compared with them. The embedding is decoded before
    // the reference is moved away.
    for (store::PlannedVoiceRef& ref : accepted) {
      others.push_back({channel_.speaker_id, inference::embedding_from_blob(ref.embedding)});
      plan.refs.push_back(std::move(ref));
    }
  }

private:
  // The most central pickable member without anchors, else the one farthest
  // from them; the lower index on a tie. It leaves the pickable list.
  static std::size_t take_pick(const DistanceMatrix& distances,
                               std::span<const std::size_t> cluster,
                               std::span<const std::size_t> anchors,
                               std::vector<std::size_t>& pickable) {
    // Pickable members are in candidate order, so the first best is the lower index.
    std::size_t best = 0;
    float best_score = 0;
    for (std::size_t k = 0; k < pickable.size(); ++k) {
      // A higher score wins in both cases. Without anchors the distance sum is negated: sums of
      // 1.2 and 0.9 give -1.2 and -0.9, and the second is the more central. With anchors the
      // nearest one counts: 0.3 beats 0.1.
      const float score = anchors.empty() ? -distance_sum(distances, pickable[k], cluster)
                                          : distance_min(distances, pickable[k], anchors);
      // The first member is taken unconditionally, because negated sums could not beat the initial
      // score of 0. The strict comparison keeps the earlier member on a tie.
      if (k == 0 || score > best_score) {
        best = k;
        best_score = score;
      }
    }
    const std::size_t chosen = pickable[best];
    // Erasing keeps the remaining members in order, which the tie rule depends on.
    pickable.erase(pickable.begin() + static_cast<std::ptrdiff_t>(best));
    return chosen;
  }

  // The line's clip when the extractor gives one of at least 7 s.
  std::optional<Clip> cut(const transcript::Segment& segment) const {
    // The same window rule applies as for the line itself, so the clip does not run past the
    // line's end.
    const ClipWindow window = voice_ref_clip_window(segment);
    const double start = window.start;
    const double end = window.start + window.length;
    std::optional<Clip> clip = extractor_(channel_.source, start, end);
    if (!clip || clip->empty()) {
      log::info(kTarget,
                "auto-enrol: extractor returned no audio for segment {} (source={}, window "
                "{:.2f}s..{:.2f}s) — skipping",
                segment.id, channel_.source, start, end);
      return std::nullopt;
    }
    // The real clip is measured, not the requested window, since the extractor may return less: a
    // window of 9 s that yields 6.5 s is rejected.
    const double seconds = clip_seconds(*clip);
    if (seconds < kMinReferenceSeconds) {
      log::info(kTarget,
                "auto-enrol: clip for segment {} truncated to {:.2f}s (segment was "
                "{:.2f}s..{:.2f}s) — below floor, skipping",
                segment.id, seconds, segment.start_time, segment.end_time);
      return std::nullopt;
    }
    return clip;
  }

  // The label is left empty here and filled in by auto_enrol for the entries it keeps.
  void decline(EnrolPlan& plan, DeclineReason reason) const {
    plan.declined.push_back(
        {channel_.speaker_id, std::nullopt, std::string(channel_.name), reason});
  }

  // The channel, the lines and the extractor are borrowed, so they must outlive the planner.
  const EnrolChannel& channel_;
  std::span<const transcript::Segment> segments_;
  const ClipExtractor& extractor_;
  double audio_start_;
};

} // namespace

EnrolPlan plan_auto_enrol(database::DbPool& pool, const meetings::Meeting& meeting,
                          std::span<const transcript::Segment> segments,
                          const ClipExtractor& extractor, double audio_start) {
  // An absent list means the user could not be read; an empty list means no channel qualified.
  // Both lead to an empty plan.
  const auto channels = channels_to_mine(pool, meeting);
  if (!channels) return {};
  return plan_enrol_channels(pool, *channels, segments, extractor, audio_start);
}

EnrolPlan plan_enrol_channels(database::DbPool& pool, std::span<const EnrolChannel> channels,
                              std::span<const transcript::Segment> segments,
                              const ClipExtractor& extractor, double audio_start) {
  // All speakers' references are read once, before the first channel. Without them the similarity
  // gate would let everything through, so a failure plans nothing.
  auto stored = store::fetch_all_voice_references(pool);
  if (!stored) {
    log::warn(kSelectTarget,
              "auto-enrol: failed to fetch voice refs for cross-speaker gate: {} — bailing "
              "entire enrolment",
              stored.error().message);
    return {};
  }
  // References without an embedding are left out, as there is nothing to measure a distance to.
  std::vector<OtherReference> others;
  for (const store::VoiceReferenceEmbedding& ref : *stored)
    if (!ref.embedding.empty())
      others.push_back({ref.speaker_id, inference::embedding_from_blob(ref.embedding)});

  EnrolPlan plan;
  // Slots are read once per speaker and kept across channels. If one person is alone on both and
  // the microphone takes slot 0, the system channel continues from slot 1. A failed read is kept
  // too, so it blocks both channels.
  std::map<std::string, SpeakerSlots, std::less<>> speakers;
  for (const EnrolChannel& channel : channels) {
    auto known = speakers.find(channel.speaker_id);
    if (known == speakers.end())
      known =
          speakers.emplace(channel.speaker_id, read_slots(pool, channel.speaker_id, channel.source))
              .first;
    // The planner lives for this one call, and it changes the speaker's slots, the known voices
    // and the plan in place.
    ChannelPlanner(channel, segments, extractor, audio_start).run(known->second, others, plan);
  }
  return plan;
}

} // namespace vorma::app::speaker
